// Exactly once, whatever stops a run: after a crash just before any
// operation (of the run, or of the recovery that the next run starts
// with), or a power loss that drops everything not yet durable, and an
// undisturbed rerun, every user is once in USER.BBS or in what the runs
// added to USER.RMV, never in neither and never twice, USER.RMV holds whole
// records, and every archived user's lastread slots are zero.
#include <gtest/gtest.h>

#include "support/board.h"
#include "support/power_loss.h"
#include "support/sweep.h"

namespace {

const std::vector<std::string> kCrashArgs = {"X:", "/D40N", "/30", "/PX:LIST.TXT"};
const std::vector<std::string> kCrashArgsAll = {"X:", "/D40N", "/30", "/PX:LIST.TXT", "/L"};

// An archive from an earlier run, which must come through untouched.
const std::vector<uint8_t> kEarlier = stamped(make_record({.name = "Earlier", .times = 1}, kSweepSize, 77));

void lay_board(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  lay_sweep_board(dir, records, kEarlier);
}

// Runs in a child that ends just before its `stop`-th operation (0: never).
// Returns kStoppedHere when it stopped there, else the run's exit code.
int run_child(const std::string& dir, const std::vector<std::string>& args, int stop, PowerLoss* durable = nullptr) {
  TestRun child;
  child.drive_x = dir;
  return crash_before(child, stop, [&] { return child(args).code; }, durable);
}

int count_operations(const std::string& dir, const std::vector<std::string>& args) {
  int operations = 0;
  TestRun run;
  run.drive_x = dir;
  run.observe = [&](HostOp, const char*) { ++operations; };
  EXPECT_EQ(run(args).code, 0);
  return operations;
}

// Operations of a rerun up to the end of its recovery.
int recovery_operations(const std::string& dir) {
  int operations = 0;
  int until = -1;
  TestRun run;
  run.drive_x = dir;
  bool locked = false;
  run.observe = [&](HostOp op, const char* name) {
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
  run(kCrashArgs);
  return until;
}

class CrashSweep : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CrashSweep, ExactlyOnceWhereverTheRunStops) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_board(dir, records);
  const int operations = count_operations(dir, GetParam());
  ASSERT_EQ(exactly_once(dir, records, kEarlier), "");
  ASSERT_GT(read_file(dir + "/USER.RMV").size(), kSweepSize) << "the board must archive someone";

  int recoveries = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    // The journal records inodes, so the state a crash leaves is made
    // afresh by the same crash each time rather than copied.
    auto crash = [&] {
      lay_board(dir, records);
      ASSERT_EQ(run_child(dir, GetParam(), stop), kStoppedHere) << "stop " << stop << " not reached";
    };
    crash();
    const int steps = recovery_operations(dir);
    if (steps > 2) ++recoveries;
    // The rerun stopped at each step of its own recovery, then undisturbed.
    for (int again = 1; again <= steps + 1; ++again) {
      crash();
      if (again <= steps) {
        ASSERT_EQ(run_child(dir, kCrashArgs, again), kStoppedHere);
      }
      TestRun rerun;
      rerun.drive_x = dir;
      const RunOutcome out = rerun(kCrashArgs);
      EXPECT_EQ(out.code, 0) << "stop " << stop << ", recovery stop " << again << "\n" << out.console;
      EXPECT_EQ(exactly_once(dir, records, kEarlier), "") << "stop " << stop << ", recovery stop " << again;
    }
  }
  EXPECT_GT(recoveries, 5) << "stops after the journal's first entry need a recovery";
}

INSTANTIATE_TEST_SUITE_P(Archiving, CrashSweep, ::testing::Values(kCrashArgs, kCrashArgsAll));

TEST(PowerLoss, ExactlyOnceWhateverWasNotYetDurable) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_board(dir, records);
  const int operations = count_operations(dir, kCrashArgsAll);
  PowerLoss durable{dir, tmp.file("shadow")};
  int dropped = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    lay_board(dir, records);
    durable.begin();
    ASSERT_EQ(run_child(dir, kCrashArgsAll, stop, &durable), kStoppedHere) << "stop " << stop;
    const auto before = read_file(dir + "/USER.RMV");
    ASSERT_TRUE(durable.drop_what_was_not_durable()) << "stop " << stop;
    if (read_file(dir + "/USER.RMV") != before) ++dropped;
    TestRun rerun;
    rerun.drive_x = dir;
    const RunOutcome out = rerun(kCrashArgs);
    EXPECT_EQ(out.code, 0) << "power lost before operation " << stop << "\n" << out.console;
    EXPECT_EQ(exactly_once(dir, records, kEarlier), "") << "power lost before operation " << stop;
  }
  EXPECT_GT(dropped, 3) << "the sweep must lose appends that were not yet synced";
}

}  // namespace
