// Exactly once, whatever stops a run: after a crash just before any
// operation (of the run, or of the recovery that the next run starts
// with), or a power loss that drops everything not yet durable, and an
// undisturbed rerun, every user is once in USER.BBS or in what the runs
// added to USER.RMV, never in neither and never twice, USER.RMV holds whole
// records, and every archived user's lastread slots are zero.
#include <gtest/gtest.h>

#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/sweep.h"

namespace {

const std::vector<std::string> kCrashArgs = {"X:", "/D40N", "/30", "/PX:LIST.TXT"};
const std::vector<std::string> kCrashArgsAll = {"X:", "/D40N", "/30", "/PX:LIST.TXT", "/L"};

// An archive from an earlier run, which must come through untouched.
const std::vector<uint8_t> kEarlier = stamped(make_record({.name = "Earlier", .times = 1}, kSweepSize, 77));

// The runs go to a MemoryHost: a crash keeps what its page cache held, a
// power loss what its disk did, and the state a cut leaves is copied,
// inodes and all, for every rerun that starts from it.
using Cut = MemoryHost::Cut;

void lay_board(MemorySweep& s, const std::vector<std::vector<uint8_t>>& records) {
  lay_sweep_board(s.disk, kMemoryBoard, records, kEarlier);
}

std::string each_once(const MemorySweep& s, const std::vector<std::vector<uint8_t>>& records) {
  return exactly_once(s.files(), kMemoryBoard, records, kEarlier);
}

// Crashes a run just before its `stop`-th operation: false when it never
// got there.
bool crash_run(MemorySweep& s, const std::vector<std::string>& args, int stop) {
  return cut_before(s, stop, Cut::Crash, [&] { s.run(args); });
}

int count_operations(MemorySweep& s, const std::vector<std::string>& args) {
  int operations = 0;
  s.run.observe = [&](HostOp, const char*) { ++operations; };
  EXPECT_EQ(s.run(args).code, 0);
  s.run.observe = nullptr;
  return operations;
}

// Operations of a rerun up to the end of its recovery.
int recovery_operations(MemorySweep& s) {
  int operations = 0;
  int until = -1;
  bool locked = false;
  s.run.observe = [&](HostOp op, const char* name) {
    ++operations;
    // The recovery begins once the board is locked (what comes before only
    // reads the command line's files); the run's own steps begin with the
    // scan's USER.BBS, or with AREA.DAT.
    const std::string n = name;
    locked = locked || op == HostOp::Lock;
    if (locked && until < 0 && op == HostOp::Open && (n.ends_with("USER.BBS") || n.ends_with("AREA.DAT"))) {
      until = operations - 1;
    }
  };
  s.run(kCrashArgs);
  s.run.observe = nullptr;
  return until;
}

class CrashSweep : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CrashSweep, ExactlyOnceWhereverTheRunStops) {
  MemorySweep s;
  const auto records = sweep_users(14);
  lay_board(s, records);
  const MemoryHost::Disk laid = s.disk.disk();
  const int operations = count_operations(s, GetParam());
  ASSERT_EQ(each_once(s, records), "");
  ASSERT_GT(s.files().read(kMemoryBoard + "/USER.RMV").size(), kSweepSize) << "the board must archive someone";

  int recoveries = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    s.disk.set_disk(laid);
    ASSERT_TRUE(crash_run(s, GetParam(), stop)) << "stop " << stop << " not reached";
    const MemoryHost::Disk crashed = s.disk.disk();
    const int steps = recovery_operations(s);
    if (steps > 2) ++recoveries;
    // The rerun stopped at each step of its own recovery, then undisturbed.
    for (int again = 1; again <= steps + 1; ++again) {
      s.disk.set_disk(crashed);
      if (again <= steps) {
        ASSERT_TRUE(crash_run(s, kCrashArgs, again));
      }
      const RunOutcome out = s.run(kCrashArgs);
      EXPECT_EQ(out.code, 0) << "stop " << stop << ", recovery stop " << again << "\n" << out.console;
      EXPECT_EQ(each_once(s, records), "") << "stop " << stop << ", recovery stop " << again;
    }
  }
  EXPECT_GT(recoveries, 5) << "stops after the journal's first entry need a recovery";
}

INSTANTIATE_TEST_SUITE_P(Archiving, CrashSweep, ::testing::Values(kCrashArgs, kCrashArgsAll));

TEST(PowerLoss, ExactlyOnceWhateverWasNotYetDurable) {
  MemorySweep s;
  const auto records = sweep_users(14);
  lay_board(s, records);
  const MemoryHost::Disk laid = s.disk.disk();
  const int operations = count_operations(s, kCrashArgsAll);
  int dropped = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    s.disk.set_disk(laid);
    // The power fails where the process stops: what the page cache held
    // then is what the disk may lose.
    ASSERT_TRUE(crash_run(s, kCrashArgsAll, stop)) << "stop " << stop;
    const auto before = s.files().read(kMemoryBoard + "/USER.RMV");
    s.disk.cut(Cut::PowerLoss);
    s.disk.revive();
    if (s.files().read(kMemoryBoard + "/USER.RMV") != before) ++dropped;
    const RunOutcome out = s.run(kCrashArgs);
    EXPECT_EQ(out.code, 0) << "power lost before operation " << stop << "\n" << out.console;
    EXPECT_EQ(each_once(s, records), "") << "power lost before operation " << stop;
  }
  EXPECT_GT(dropped, 3) << "the sweep must lose appends that were not yet synced";
}

}  // namespace
