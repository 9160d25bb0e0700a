// Exactly once, whatever stops a run: after a crash just before any
// operation (of the run, or of the recovery that the next run starts
// with), or a power loss that drops everything not yet durable, and an
// undisturbed rerun, every user is once in USER.BBS or in what the runs
// added to USER.RMV, never in neither and never twice, USER.RMV holds whole
// records, and every archived user's lastread slots are zero.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board.h"
#include "support/power_loss.h"
#include "userfile/user_record.h"

namespace {

constexpr uint32_t kSize = 240;
const std::vector<std::string> kArgs = {"X:", "/D40N", "/30", "/PX:LIST.TXT"};
const std::vector<std::string> kArgsAll = {"X:", "/D40N", "/30", "/PX:LIST.TXT", "/L"};

std::vector<std::vector<uint8_t>> users() {
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, kSize)};
  for (int i = 1; i < 14; ++i) {
    UserSpec u{.name = "User " + std::to_string(i), .times = static_cast<uint16_t>(i % 3 == 0 ? 1 : 7),
               .lastread_ptr = static_cast<uint16_t>(i), .days_ago = 5 + 13 * i};
    records.push_back(make_record(u, kSize, static_cast<uint32_t>(i)));
  }
  return records;
}

// An archive from an earlier run, which must come through untouched.
const std::vector<uint8_t> kEarlier = stamped(make_record({.name = "Earlier", .times = 1}, kSize, 77));

void lay_board(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/A");
  write_file(dir + "/USER.BBS", join(records));
  write_file(dir + "/USER.RMV", kEarlier);
  write_file(dir + "/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
  write_file(dir + "/A/LASTREAD.BBS", std::vector<uint8_t>(64, 0x33));
  write_file(dir + "/A/ECHOMAIL.SQL", std::vector<uint8_t>(128, 0x44));
}

// "" when the property holds, else what is wrong.
std::string exactly_once(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  const auto bbs = read_file(dir + "/USER.BBS");
  const auto rmv = read_file(dir + "/USER.RMV");
  if (bbs.size() % kSize != 0 || rmv.size() % kSize != 0) return "a part record";
  if (rmv.size() < kSize || !std::equal(kEarlier.begin(), kEarlier.end(), rmv.begin())) return "earlier archive changed";
  const auto kept = split(bbs, kSize);
  auto gone = split(rmv, kSize);
  gone.erase(gone.begin());
  if (kept.size() + gone.size() != records.size()) return "records added or lost";
  const auto lastread = read_file(dir + "/A/LASTREAD.BBS");
  const auto echomail = read_file(dir + "/A/ECHOMAIL.SQL");
  for (size_t i = 0; i < records.size(); ++i) {
    const auto in_bbs = std::count(kept.begin(), kept.end(), records[i]);
    const auto in_rmv = std::count(gone.begin(), gone.end(), stamped(records[i]));
    if (in_bbs + in_rmv != 1) return "user " + std::to_string(i) + " held " + std::to_string(in_bbs + in_rmv) + " times";
    if (in_rmv == 1) {
      const uint16_t p = get_u16(records[i].data() + kLastreadPtrOffset);
      if (lastread.size() < 2u * p + 2 || lastread[2 * p] != 0 || lastread[2 * p + 1] != 0) {
        return "slot of user " + std::to_string(i) + " not zeroed";
      }
      if (echomail.size() < 4u * p + 4 || get_u32(echomail.data() + 4 * p) != 0) {
        return ".SQL slot of user " + std::to_string(i) + " not zeroed";
      }
    }
  }
  if (file_exists(dir + "/DRAVELOK.JNL")) return "journal left behind";
  return "";
}

// Runs in a child that ends just before its `stop`-th operation (0: never).
// Returns 99 when it stopped there, else the run's exit code.
int run_child(const std::string& dir, const std::vector<std::string>& args, int stop, PowerLoss* durable = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    TestRun child;
    child.drive_x = dir;
    int seen = 0;
    HostOp previous = HostOp::Alloc;
    std::string previous_name;
    child.observe = [&](HostOp op, const char* name) {
      if (durable != nullptr) durable->before(previous, previous_name, op, name);
      previous = op;
      previous_name = name;
      if (++seen == stop) _exit(99);  // as a crash would: nothing flushed, nothing undone
    };
    _exit(child(args).code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int count_operations(const std::string& dir, const std::vector<std::string>& args) {
  int operations = 0;
  TestRun run;
  run.drive_x = dir;
  run.observe = [&](HostOp, const char*) { ++operations; };
  EXPECT_EQ(run(args).code, 0);
  return operations;
}

// Operations of a rerun up to the end of its recovery (the scan's open).
int recovery_operations(const std::string& dir) {
  int operations = 0;
  int until = -1;
  TestRun run;
  run.drive_x = dir;
  run.observe = [&](HostOp op, const char* name) {
    ++operations;
    if (until < 0 && op == HostOp::Open && std::string(name).ends_with("USER.BBS")) until = operations - 1;
  };
  run(kArgs);
  return until;
}

class CrashSweep : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CrashSweep, ExactlyOnceWhereverTheRunStops) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = users();
  lay_board(dir, records);
  const int operations = count_operations(dir, GetParam());
  ASSERT_EQ(exactly_once(dir, records), "");
  ASSERT_GT(read_file(dir + "/USER.RMV").size(), kSize) << "the board must archive someone";

  int recoveries = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    // The journal records inodes, so the state a crash leaves is made
    // afresh by the same crash each time rather than copied.
    auto crash = [&] {
      lay_board(dir, records);
      ASSERT_EQ(run_child(dir, GetParam(), stop), 99) << "stop " << stop << " not reached";
    };
    crash();
    const int steps = recovery_operations(dir);
    if (steps > 2) ++recoveries;
    // The rerun stopped at each step of its own recovery, then undisturbed.
    for (int again = 1; again <= steps + 1; ++again) {
      crash();
      if (again <= steps) {
        ASSERT_EQ(run_child(dir, kArgs, again), 99);
      }
      TestRun rerun;
      rerun.drive_x = dir;
      const RunOutcome out = rerun(kArgs);
      EXPECT_EQ(out.code, 0) << "stop " << stop << ", recovery stop " << again << "\n" << out.console;
      EXPECT_EQ(exactly_once(dir, records), "") << "stop " << stop << ", recovery stop " << again;
    }
  }
  EXPECT_GT(recoveries, 5) << "stops after the journal's first entry need a recovery";
}

INSTANTIATE_TEST_SUITE_P(Archiving, CrashSweep, ::testing::Values(kArgs, kArgsAll));

TEST(PowerLoss, ExactlyOnceWhateverWasNotYetDurable) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = users();
  lay_board(dir, records);
  const int operations = count_operations(dir, kArgsAll);
  PowerLoss durable{dir, tmp.file("shadow")};
  int dropped = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    lay_board(dir, records);
    durable.begin();
    ASSERT_EQ(run_child(dir, kArgsAll, stop, &durable), 99) << "stop " << stop;
    const auto before = read_file(dir + "/USER.RMV");
    ASSERT_TRUE(durable.drop_what_was_not_durable()) << "stop " << stop;
    if (read_file(dir + "/USER.RMV") != before) ++dropped;
    TestRun rerun;
    rerun.drive_x = dir;
    const RunOutcome out = rerun(kArgs);
    EXPECT_EQ(out.code, 0) << "power lost before operation " << stop << "\n" << out.console;
    EXPECT_EQ(exactly_once(dir, records), "") << "power lost before operation " << stop;
  }
  EXPECT_GT(dropped, 3) << "the sweep must lose appends that were not yet synced";
}

}  // namespace
