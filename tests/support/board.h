// Helpers shared by the tests: temporary boards, user records, and running
// the program in-process with a fixed clock and an injectable fault.
#ifndef DRAVELOK_TESTS_SUPPORT_BOARD_H_
#define DRAVELOK_TESTS_SUPPORT_BOARD_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/run_context.h"
#include "engine/restore_plan.h"
#include "platform/console.h"
#include "platform/testing/fault_host.h"
#include "run/console_presenter.h"
#include "platform/host/system_host.h"
#include "support/recording_events.h"

/// 2026-12-16 12:00:00 UTC, the "now" of every in-process test.
constexpr int64_t kTestNow = 1797422400;
/// Day number of kTestNow, counted from 1970-01-01.
constexpr int32_t kTestToday = 20803;

/// A directory under /tmp, removed with everything in it at the end.
/// A host path as a DOS name on drive C:, as the host takes one: Linux
/// drops the drive and keeps the path; on Windows a path with a drive of
/// its own is that name already.
inline std::string on_drive_c(const std::string& host_path) {
  return host_path.size() >= 2 && host_path[1] == ':' ? host_path : "C:" + host_path;
}

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // no trailing slash
  std::string file(const std::string& name) const { return path + "/" + name; }
};

/// DOS date word of a day number (1970-01-01 = 0), Gregorian calendar.
uint16_t pack_date(int32_t day_number);

struct UserSpec {
  std::string name = "Some User";
  std::string city = "Springfield";
  std::string phone = "555-0100";
  int16_t priv = 2;
  uint16_t times = 20;
  uint16_t lastread_ptr = 0;
  uint8_t flags = 0;
  uint16_t credit = 0;
  uint16_t debit = 0;
  uint32_t keys = 0;
  int32_t days_ago = 1;  // last call, relative to kTestToday
  uint32_t uploaded = 0;
  uint32_t downloaded = 0;
};

/// A record of `size` bytes for the user (fields beyond `size` are cut off). Bytes outside the
/// interpreted fields carry a pattern derived from `salt`, so that copies
/// can be checked byte for byte. The length code byte is set from `size`.
std::vector<uint8_t> make_record(const UserSpec& user, uint32_t size, uint32_t salt = 0);

/// The record as archived on the test day: NULs among city bytes 36-55
/// become blanks, and " RMV: 16 Dec 26" with its NUL fills bytes 56-71.
std::vector<uint8_t> stamped(std::vector<uint8_t> record);

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

/// Concatenates records into a user file image.
std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& records);
/// Splits a file image into records of `size` bytes (a trailing part dropped).
std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t>& bytes, uint32_t size);

/// An AREA.DAT that names no message area: its header record only.
std::vector<uint8_t> empty_area_dat();

/// Writes a board's USER.BBS into `dir` and, unless one is there, an
/// AREA.DAT of no areas (a run that may archive refuses a board without).
void lay_user_file(const std::string& dir, const std::vector<uint8_t>& user_bbs);

/// An AREA.DAT record of `length` bytes.
std::vector<uint8_t> make_area(uint16_t length, uint16_t type, const std::string& path, bool header = false);

/// A lastread file of `slots` slots of `width` bytes in which no two slots
/// are alike (slot k begins with k, then `tag` + 1, + 2 ...), so that a
/// value put back at the wrong pointer shows.
std::vector<uint8_t> distinct_slots(uint32_t width, uint32_t slots, uint8_t tag);
/// Slot `p` of a lastread file; empty past its end.
std::vector<uint8_t> slot_at(const std::vector<uint8_t>& file, uint32_t width, uint16_t p);

/// One file of a night's backup: its path on the board and its bytes.
struct NightCopy {
  std::string board_path;
  std::vector<uint8_t> bytes;
};
/// The MANIFEST of a night's backup as the nightly writes it: its header
/// with `night` (date and time) and a line per copy, F001 on, with the
/// copy's size, CRC-32 and board path.
std::string backup_manifest(const std::string& night, const std::vector<NightCopy>& copies);

/// What a fault rule matches: the n-th (from 1) operation `op` on a name
/// ending in `suffix` ("" matches any name), and what then happens.
using FaultRule = Fault;

struct RunOutcome {
  int code = -1;
  std::string console;
  std::string errors;  // the lines for standard error
  /// What the steps told, as facts (the run's and the restore's events).
  std::vector<std::string> events;
  /// What the program and the board's frame told around the steps: the
  /// command line, the frame's refusals, the sort, the end of the run.
  std::vector<std::string> frame;
  std::vector<std::string> in_order;  // both, as they came
  std::vector<int> hits;  // per fault rule: the operations it failed or cut short
};

/// Runs the program in-process with kTestNow, UTC, untranslated console
/// output, drive letter X mapped to `drive_x` (when not empty), and the
/// fault rules given, over Linux or over a `base` host. Arguments exclude
/// the program name.
struct TestRun {
  std::string drive_x;
  std::map<std::string, std::string> env;
  std::vector<FaultRule> faults;
  int64_t now = kTestNow;
  int32_t utc_offset = 0;
  int console_utf8 = 0;
  /// Off: syncs return at once. A crash in a test leaves the page cache
  /// as it was, and a power cut is simulated (see MemoryHost), so a real
  /// sync would only cost time.
  bool real_syncs = false;
  /// The rewrite's buffer sizes; small ones make many chunks and windows.
  RewriteBuffers buffers = kDefaultRewriteBuffers;
  /// On: shared work goes to the helper thread and a flush behind the
  /// writer to its own, as in a real run. An observer is then called from
  /// every thread; a fault rule stays deterministic when it names the
  /// thread it counts on.
  bool share_work = false;
  /// On: a flush behind the writer runs on its own thread, as in a real
  /// run; its syncs meet the rules for HostThread::Flusher.
  bool flush_thread = false;
  /// Called before every intercepted operation, for tracing or crashes.
  std::function<void(HostOp, const char*)> observe;
  /// The host of the run under way (null between runs), for an observer
  /// that moves its clock.
  FaultHost* host = nullptr;
  /// The host the runs go to instead of Linux (a MemoryHost made with
  /// environment()); its syncs are always passed on, since its model of
  /// the disk is made of them.
  Host* base = nullptr;

  /// The variables a run sees: `env`, then DRAVELOK_DRIVE_X from `drive_x`.
  std::function<const char*(const char* name)> environment();

  RunOutcome operator()(const std::vector<std::string>& args);
  /// dravelok-restore on the board in `drive_x` (a Linux directory).
  RunOutcome restore(const RestoreRequest& request);
  /// Any program's run after its command line, through the test host.
  RunOutcome program(const std::function<int(Host&)>& body) { return with_host(body); }
  /// The same in a context made for it, whose events are recorded.
  RunOutcome program_in(const std::function<int(RunContext&)>& body);

 private:
  RunOutcome with_host(const std::function<int(Host&)>& body);
  RecordingEvents recorded_;
};

/// A test host with the test clock, no environment and a console whose
/// output is kept, for tests of single functions; the console is the one
/// the steps speak through while the object lives.
struct TestHost {
  explicit TestHost(int64_t now = kTestNow, int32_t offset = 0);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;
  /// A console that writes code page 437 as UTF-8 (true) or as bytes.
  void utf8(bool on);
  SystemHost system{[](const char*) -> const char* { return nullptr; }};  // no variable set
  FaultHost host{system};
  std::string console;
  std::unique_ptr<Console> out;
  /// What the steps tell, spoken through `out`: a RunContext's `events`.
  std::unique_ptr<ConsolePresenter> presenter;
};

#endif  // DRAVELOK_TESTS_SUPPORT_BOARD_H_
