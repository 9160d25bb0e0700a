// Whatever single operation fails, no user may be lost: each user of the
// old user file is afterwards in the user file in force or in the archive,
// and both hold only whole records; and an undisturbed rerun leaves every
// user exactly once, with the archived users' slots zero.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "board/run_context.h"
#include "platform/memory_host.h"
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

// What must hold right after any single fault: no user lost or twice,
// whole records only; returns a description of the first breach, or "".
std::string breach(const BoardFiles& files, const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                   int code) {
  const auto in_force = files.read(dir + "/USER.BBS");
  const auto archive = files.read(dir + "/USER.RMV");
  if (in_force.size() % kSize != 0) return "user file holds a part record";
  if (archive.size() % kSize != 0) return "archive holds a part record";
  const auto kept = split(in_force, kSize);
  const auto gone = split(archive, kSize);
  for (size_t i = 0; i < records.size(); ++i) {
    const bool here = std::find(kept.begin(), kept.end(), records[i]) != kept.end();
    const bool archived = std::find(gone.begin(), gone.end(), stamped(records[i])) != gone.end();
    if (!here && !archived) return "user " + std::to_string(i) + " lost";
    if (here && archived) return "user " + std::to_string(i) + " in both files";
  }
  for (const auto& r : gone) {
    if (std::find_if(records.begin(), records.end(), [&](const auto& s) { return stamped(s) == r; }) == records.end()) {
      return "archive holds a record that is no user";
    }
  }
  if (in_force != join(records) && files.read(dir + "/USER.BAK") != join(records)) return "rotated without the backup";
  const int allowed[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  if (std::find(std::begin(allowed), std::end(allowed), code) == std::end(allowed)) return "unknown exit code";
  return "";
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
  ASSERT_EQ(breach(s.files(), kMemoryBoard, records, 0), "");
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
      EXPECT_EQ(breach(s.files(), kMemoryBoard, records, out.code), "") << "fault: " << fault << ", exit " << out.code;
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
  const std::string tail = "\nCould not write USER.RMV\a\nOld userfile still active\n\n";
  EXPECT_EQ(out.console.substr(out.console.size() - tail.size()), tail);
  EXPECT_EQ(read_file(dir.file("USER.RMV")), stamped(records[1]));
  EXPECT_TRUE(read_file(dir.file("USER.TMP")).empty());
  EXPECT_EQ(read_file(dir.file("USER.BBS")), join(records));
  // The listing was finished all the same.
  const auto listing = read_file(dir.file("LIST.TXT"));
  ASSERT_GE(listing.size(), 5u);
  EXPECT_EQ(listing.back(), 0x0C);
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
  EXPECT_NE(out.console.find("\nCould not read USER.BBS\a\nOld userfile still active\n\n"), std::string::npos);
  EXPECT_EQ(out.console.find("\nOf input of"), std::string::npos);
  EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty());
  EXPECT_TRUE(read_file(dir.file("USER.TMP")).empty());
}

// A real full disk: a small tmpfs, when the tests run as root.
TEST(FaultSweepCases, RealFullDiskKeepsEveryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mnt = dir.file("mnt");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=200k") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // 600 records of 240 bytes: 144000 bytes; the new file cannot fit beside it.
  std::vector<std::vector<uint8_t>> records = sweep_users(600);
  lay_user_file(mnt, join(records));
  TestRun run;
  run.drive_x = mnt;
  const RunOutcome out = run({"X:", "/D4000N"});
  EXPECT_TRUE(out.code == 7 || out.code == 3) << out.console;
  EXPECT_EQ(read_file(mnt + "/USER.BBS"), join(records));
  EXPECT_EQ(breach(disk_files(), mnt, records, out.code), "");
  // And a full disk while appending to the archive.
  std::filesystem::remove(mnt + "/USER.TMP");
  const RunOutcome archiving = run({"X:", "/D10N"});
  EXPECT_TRUE(archiving.code == 7 || archiving.code == 3) << archiving.console;
  EXPECT_EQ(breach(disk_files(), mnt, records, archiving.code), "");
  umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
