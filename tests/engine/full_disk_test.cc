// A real full disk, on Linux: a small tmpfs, when the tests run as root.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/board.h"
#include "support/sweep.h"

namespace {

TEST(FullDisk, RealFullDiskKeepsEveryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mnt = dir.file("mnt");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=200k,mode=0755") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // 600 records of 240 bytes: 144000 bytes; the new file cannot fit beside it.
  std::vector<std::vector<uint8_t>> records = sweep_users(600);
  lay_user_file(mnt, join(records));
  TestRun run;
  run.drive_x = mnt;
  const RunOutcome out = run({"X:", "/D4000N"});
  EXPECT_TRUE(out.code == 7 || out.code == 3) << out.console;
  EXPECT_EQ(read_file(mnt + "/USER.BBS"), join(records));
  EXPECT_EQ(breach_after_fault(disk_files(), mnt, records, out.code), "");
  // And a full disk while appending to the archive.
  std::filesystem::remove(mnt + "/USER.TMP");
  const RunOutcome archiving = run({"X:", "/D10N"});
  EXPECT_TRUE(archiving.code == 7 || archiving.code == 3) << archiving.console;
  EXPECT_EQ(breach_after_fault(disk_files(), mnt, records, archiving.code), "");
  umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
