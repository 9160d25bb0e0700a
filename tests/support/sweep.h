// What the crash, power-loss and fault sweeps share: a small board whose
// run archives some users, on disk or in a MemoryHost, the exactly-once
// property checked on it, a run in memory cut where a sweep wants it to,
// and a child process that stops where a test on disk wants it to.
#ifndef DRAVELOK_TESTS_SUPPORT_SWEEP_H_
#define DRAVELOK_TESTS_SUPPORT_SWEEP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"

/// Record size of the sweep boards.
constexpr uint32_t kSweepSize = 240;

/// A sysop and `users - 1` callers, a third of them one-timers, ever longer
/// away, each with a lastread pointer of his own: /D40N /30 archives some.
std::vector<std::vector<uint8_t>> sweep_users(int users);

/// Lays a board in `dir` (made afresh): USER.BBS of `records`, USER.RMV of
/// `earlier` (none when empty), and an AREA.DAT of a type 1 and a type 2
/// area in dir/A with lastread files.
void lay_sweep_board(const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                     const std::vector<uint8_t>& earlier = {});

/// Lays the same board in a MemoryHost, at once durable.
void lay_sweep_board(MemoryHost& host, const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                     const std::vector<uint8_t>& earlier = {});

/// Where a check reads a board's files: a missing file reads as empty.
struct BoardFiles {
  std::function<std::vector<uint8_t>(const std::string& path)> read;
  std::function<bool(const std::string& path)> exists;
};
BoardFiles disk_files();
BoardFiles memory_files(const MemoryHost& host);
/// Every file under a directory in memory, by its path below it.
std::map<std::string, std::vector<uint8_t>> memory_snapshot(const MemoryHost& host, const std::string& dir);

/// "" when every user of `records` is once in USER.BBS or (stamped) in what
/// the runs added to USER.RMV after `earlier`, never in neither and never
/// twice, both files hold whole records, `earlier` is untouched, every
/// archived user's lastread slots are zero and no journal is left; else
/// what is wrong.
std::string exactly_once(const BoardFiles& files, const std::string& dir,
                         const std::vector<std::vector<uint8_t>>& records, const std::vector<uint8_t>& earlier = {});
/// The same on disk.
std::string exactly_once(const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                         const std::vector<uint8_t>& earlier = {});

/// Where the in-memory sweeps lay their board (drive X: of their runs).
inline const std::string kMemoryBoard = "/board";

/// A board in memory and the runs on it, in that directory, which is the
/// current one too.
struct MemorySweep {
  TestRun run;
  MemoryHost disk{run.environment()};
  MemorySweep();
  MemorySweep(const MemorySweep&) = delete;
  MemorySweep& operator=(const MemorySweep&) = delete;
  BoardFiles files() const { return memory_files(disk); }
};

/// Runs `body` (a run of `sweep.run`) and cuts the memory host, as a crash
/// or a power loss would, just before its `stop`-th operation; the run goes
/// on failing and returns, and the host is then revived with the state of
/// the cut. False when the run never reached its stop.
bool cut_before(MemorySweep& sweep, int stop, MemoryHost::Cut how, const std::function<void()>& body);

/// What must hold right after any single fault: no user of `records` lost
/// or in both files, whole records only, no rotation without the backup,
/// an exit code the program has; "" or the first breach.
std::string breach_after_fault(const BoardFiles& files, const std::string& dir,
                               const std::vector<std::vector<uint8_t>>& records, int code);

/// What a child that reached its stop exits with.
constexpr int kStoppedHere = 99;

/// Runs `body` in a forked child in which `hook` sees every intercepted
/// operation of `run` first (it may end the process as a crash would, or
/// raise a signal). Returns the child's wait status.
int child_status(TestRun& run, const std::function<void(HostOp, const char*)>& hook, const std::function<int()>& body);

#endif  // DRAVELOK_TESTS_SUPPORT_SWEEP_H_
