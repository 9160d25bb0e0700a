// Whatever single operation fails, no user may be lost: each user of the
// old user file is afterwards in the user file in force or in the archive,
// and both hold only whole records; and an undisturbed rerun leaves every
// user exactly once, with the archived users' slots zero.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "board/run_context.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/sweep.h"

namespace {

constexpr uint32_t kSize = kSweepSize;

struct Traced {
  HostOp op;
  std::string name;
};

void lay_board(const TempDir& dir, const std::vector<std::vector<uint8_t>>& records) {
  lay_sweep_board(dir.path, records);
}

const std::vector<std::string> kArgs = {"X:", "/D40N", "/30", "/PX:LIST.TXT"};

class FaultSweep : public ::testing::TestWithParam<RewriteBuffers> {};

// In memory: each fault is tried on a copy of the board as laid.
TEST_P(FaultSweep, NoUserLostWhicheverOperationFails) {
  MemorySweep s;
  const auto records = sweep_users(12);
  lay_sweep_board(s.disk, kMemoryBoard, records);
  const MemoryHost::Disk laid = s.disk.disk();
  std::vector<Traced> trace;
  TestRun& run = s.run;
  run.buffers = GetParam();
  run.observe = [&](HostOp op, const char* name) { trace.push_back({op, name}); };
  const RunOutcome clean = run(kArgs);
  ASSERT_EQ(clean.code, 0) << clean.console;
  ASSERT_EQ(breach_after_fault(s.files(), kMemoryBoard, records, 0), "");
  ASSERT_GT(trace.size(), 20u);
  run.observe = nullptr;

  int runs = 0;
  for (size_t k = 0; k < trace.size(); ++k) {
    int nth = 0;
    for (size_t j = 0; j <= k; ++j) nth += (trace[j].op == trace[k].op && trace[j].name == trace[k].name) ? 1 : 0;
    std::vector<FaultRule> variants = {FaultRule{trace[k].op, trace[k].name, nth, 5}};
    if (trace[k].op == HostOp::Read || trace[k].op == HostOp::Write) {
      variants.push_back(FaultRule{trace[k].op, trace[k].name, nth, 0, 100});  // short, as a full disk
    }
    for (const FaultRule& rule : variants) {
      s.disk.set_disk(laid);
      run.faults = {rule};
      const RunOutcome out = run(kArgs);
      ++runs;
      const std::string fault = std::string(host_op_name(rule.op)) + " #" + std::to_string(rule.nth) + " of " +
                                rule.suffix + (rule.error ? " fails" : " comes up short");
      EXPECT_EQ(breach_after_fault(s.files(), kMemoryBoard, records, out.code), "")
          << "fault: " << fault << ", exit " << out.code;
      // Whatever the fault left, an undisturbed rerun ends the job.
      run.faults.clear();
      const RunOutcome again = run(kArgs);
      EXPECT_EQ(again.code, 0) << "rerun after " << fault << "\n" << again.console;
      EXPECT_EQ(exactly_once(s.files(), kMemoryBoard, records), "") << "rerun after " << fault << ", exit " << out.code;
    }
  }
  EXPECT_GT(runs, 30);
}

// The default buffers, and buffers of a few records, so that the rewrite
// reads both by window and record by record, over several chunks.
INSTANTIATE_TEST_SUITE_P(Buffers, FaultSweep,
                         ::testing::Values(RewriteBuffers{4u << 20, 4u << 20}, RewriteBuffers{3 * kSize, 4 * kSize},
                                           RewriteBuffers{2 * kSize, 100 * kSize}));

TEST(FaultSweepCases, FailedArchiveAppendRollsBack) {
  TempDir dir;
  const auto records = sweep_users(12);
  lay_board(dir, records);
  write_file(dir.file("USER.RMV"), stamped(records[1]));  // an earlier run's archive
  TestRun run;
  run.drive_x = dir.path;
  run.faults = {FaultRule{HostOp::Write, "USER.RMV", 2, 0, 17}};
  const RunOutcome out = run(kArgs);
  EXPECT_EQ(out.code, 7);
  // The last it tells: the archive's write, the old file in force, and the
  // listing that goes with the run.
  ASSERT_GE(out.events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(out.events.end() - 3, out.events.end()),
            (std::vector<std::string>{"archive_unwritable(X:\\USER.RMV, errno 28)", "old_file_in_force()",
                                      "listing_dropped(X:LIST.TXT)"}));
  EXPECT_EQ(read_file(dir.file("USER.RMV")), stamped(records[1]));
  EXPECT_TRUE(read_file(dir.file("USER.TMP")).empty());
  EXPECT_EQ(read_file(dir.file("USER.BBS")), join(records));
  // The listing of a run that did not stand is not kept: none was there
  // before, none is there after.
  EXPECT_FALSE(file_exists(dir.file("LIST.TXT")));
  EXPECT_FALSE(file_exists(dir.file("LIST.TXT.NEW")));

}

TEST(FaultSweepCases, ShortReadInTheRewriteRollsBack) {
  TempDir dir;
  const auto records = sweep_users(12);
  lay_board(dir, records);
  TestRun run;
  run.drive_x = dir.path;
  // The scan reads USER.BBS in one go; the rewrite's reads come after it.
  run.faults = {FaultRule{HostOp::Read, "USER.BBS", 3, 0, 10}};
  const RunOutcome out = run(kArgs);
  EXPECT_EQ(out.code, 5);
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"user_file_unreadable_in_rewrite()", "old_file_in_force()"}))
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(RecordingEvents::named(out.events, "rewrite_done").empty());
  EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty());
  EXPECT_TRUE(read_file(dir.file("USER.TMP")).empty());
}

}  // namespace
