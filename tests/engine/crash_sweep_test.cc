// A crash (no clean-up at all) just before any operation of a run loses no
// user: each is in USER.BBS or USER.RMV, or, when the crash fell between
// the two renames of the rotation, in USER.BAK with the new file complete
// in USER.TMP. Outside that window a second run completes and loses nobody.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board.h"

namespace {

constexpr uint32_t kSize = 240;
const std::vector<std::string> kArgs = {"X:", "/D40N", "/30", "/PX:LIST.TXT"};

std::vector<std::vector<uint8_t>> users() {
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, kSize)};
  for (int i = 1; i < 14; ++i) {
    UserSpec u{.name = "User " + std::to_string(i), .times = static_cast<uint16_t>(i % 3 == 0 ? 1 : 7),
               .lastread_ptr = static_cast<uint16_t>(i), .days_ago = 5 + 13 * i};
    records.push_back(make_record(u, kSize, static_cast<uint32_t>(i)));
  }
  return records;
}

void lay_board(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/A");
  write_file(dir + "/USER.BBS", join(records));
  write_file(dir + "/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
  write_file(dir + "/A/LASTREAD.BBS", std::vector<uint8_t>(64, 0x33));
  write_file(dir + "/A/ECHOMAIL.SQL", std::vector<uint8_t>(128, 0x44));
}

bool holds(const std::vector<std::vector<uint8_t>>& file, const std::vector<uint8_t>& record) {
  return std::find(file.begin(), file.end(), record) != file.end();
}

// Every user is in the user file or the archive; "" or what is wrong.
std::string everyone_there(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  const auto bbs = read_file(dir + "/USER.BBS");
  const auto rmv = read_file(dir + "/USER.RMV");
  if (bbs.size() % kSize != 0 || rmv.size() % kSize != 0) return "a part record";
  const auto kept = split(bbs, kSize);
  const auto gone = split(rmv, kSize);
  for (size_t i = 0; i < records.size(); ++i) {
    if (!holds(kept, records[i]) && !holds(gone, stamped(records[i]))) return "user " + std::to_string(i) + " lost";
  }
  return "";
}

TEST(CrashSweep, NoUserLostWhereverTheRunStops) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = users();
  lay_board(dir, records);
  int operations = 0;
  TestRun run;
  run.drive_x = dir;
  run.observe = [&](HostOp, const char*) { ++operations; };
  ASSERT_EQ(run(kArgs).code, 0);
  const size_t new_size = read_file(dir + "/USER.BBS").size();
  ASSERT_LT(new_size, records.size() * kSize) << "the board must archive someone";
  ASSERT_GT(operations, 20);

  int in_window = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    lay_board(dir, records);
    const pid_t pid = fork();
    if (pid == 0) {
      TestRun child;
      child.drive_x = dir;
      int seen = 0;
      child.observe = [&](HostOp, const char*) {
        if (++seen == stop) _exit(99);  // as a crash would: nothing flushed, nothing undone
      };
      _exit(child(kArgs).code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "stop " << stop << " not reached";

    if (!file_exists(dir + "/USER.BBS")) {
      // Between the renames: the old users in USER.BAK, the new file whole.
      ++in_window;
      EXPECT_EQ(read_file(dir + "/USER.BAK"), join(records)) << "stop " << stop;
      EXPECT_EQ(read_file(dir + "/USER.TMP").size(), new_size) << "stop " << stop;
      continue;
    }
    EXPECT_EQ(everyone_there(dir, records), "") << "after stop " << stop;
    run.observe = nullptr;
    const RunOutcome again = run(kArgs);
    EXPECT_EQ(again.code, 0) << "rerun after stop " << stop << "\n" << again.console;
    EXPECT_EQ(everyone_there(dir, records), "") << "after the rerun, stop " << stop;
  }
  EXPECT_EQ(in_window, 1) << "exactly one stop point lies between the two renames";
}

}  // namespace
