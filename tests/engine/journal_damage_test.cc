// A journal is a claim, the files are the evidence: whatever a crash left
// and however the journal was damaged since (cut short, a byte flipped), a
// rerun leaves every user exactly once, or refuses (exit 2) with the board
// byte for byte as it found it. Never a loss, never a silent duplicate.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>

#include "support/board.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

const std::vector<std::string> kArgs = {"X:", "/D40N", "/30"};

// Every file under the board, by its path below it.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string().substr(dir.size())] = read_file(e.path());
  }
  return files;
}

// The offsets where the journal's entries begin, and its end.
std::vector<size_t> entry_starts(const std::vector<uint8_t>& journal) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 8 <= journal.size(); at += 8 + get_u32(journal.data() + at)) starts.push_back(at);
  starts.push_back(journal.size());
  return starts;
}

// The damages tried on a journal: cuts at and around every entry's start
// and header, and every so many bytes; byte flips at the same places.
struct Damage {
  bool flip;
  size_t at;
};
std::vector<Damage> damages(const std::vector<uint8_t>& journal) {
  std::set<size_t> places = {0, 1};
  for (size_t start : entry_starts(journal)) {
    for (size_t d : {size_t{0}, size_t{1}, size_t{4}, size_t{7}, size_t{8}, size_t{9}, size_t{14}, size_t{60}}) {
      places.insert(start + d);
      if (start >= d) places.insert(start - d);
    }
  }
  for (size_t at = 0; at < journal.size(); at += 613) places.insert(at);
  std::vector<Damage> out;
  for (size_t at : places) {
    if (at < journal.size()) out.push_back({false, at});  // cut to `at` bytes
    if (at < journal.size()) out.push_back({true, at});
  }
  return out;
}

TEST(JournalDamage, EveryUserOnceOrNothingTouched) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_sweep_board(dir, records);
  int operations = 0;
  {
    TestRun run;
    run.drive_x = dir;
    run.observe = [&](HostOp, const char*) { ++operations; };
    ASSERT_EQ(run(kArgs).code, 0);
  }
  int damaged = 0;
  int refused = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    // The state a crash leaves is made afresh by the same crash each time:
    // the journal records inodes.
    auto crash = [&] {
      lay_sweep_board(dir, records);
      TestRun child;
      child.drive_x = dir;
      return crash_before(child, stop, [&] { return child(kArgs).code; });
    };
    ASSERT_EQ(crash(), kStoppedHere) << "stop " << stop;
    if (!file_exists(dir + "/DRAVELOK.JNL")) continue;
    for (const Damage& d : damages(read_file(dir + "/DRAVELOK.JNL"))) {
      ASSERT_EQ(crash(), kStoppedHere);
      auto journal = read_file(dir + "/DRAVELOK.JNL");
      if (d.flip) {
        journal[d.at] ^= 0x5A;
      } else {
        journal.resize(d.at);
      }
      write_file(dir + "/DRAVELOK.JNL", journal);
      const auto before = snapshot(dir);
      TestRun rerun;
      rerun.drive_x = dir;
      const RunOutcome out = rerun(kArgs);
      ++damaged;
      const std::string what = "stop " + std::to_string(stop) + (d.flip ? ", byte flipped at " : ", cut to ") +
                               std::to_string(d.at) + ", exit " + std::to_string(out.code);
      if (out.code == 2) {
        ++refused;
        EXPECT_TRUE(snapshot(dir) == before) << what << ": a refusal changed the board\n" << out.console;
      } else {
        EXPECT_EQ(exactly_once(dir, records), "") << what << "\n" << out.console;
      }
    }
  }
  EXPECT_GT(damaged, 500);
  EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// A run on the board in `dir` stopped at its first lastread write after
// the rotation, as a crash would stop it.
bool stopped_in_the_lastread_pass(const std::string& dir) {
  TestRun child;
  child.drive_x = dir;
  bool rotated = false;
  const int status = child_status(
      child,
      [&](HostOp op, const char* name) {
        rotated = rotated || (op == HostOp::Rename && std::string(name).ends_with("USER.TMP"));
        if (rotated && op == HostOp::Write && std::string(name).ends_with("LASTREAD.BBS")) _exit(kStoppedHere);
      },
      [&] { return child(kArgs).code; });
  return WIFEXITED(status) && WEXITSTATUS(status) == kStoppedHere;
}

// Stopped in the lastread pass, the board moved and a copy put at its old
// path: the journal's paths now lead into the copy, whose files are not the
// ones recorded. The recovery leaves them alone.
TEST(JournalPaths, ACopyAtTheOldPathIsNotWritten) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_sweep_board(dir, records);
  ASSERT_TRUE(stopped_in_the_lastread_pass(dir));
  const std::string moved = tmp.file("board.moved");
  std::filesystem::rename(dir, moved);
  std::filesystem::copy(moved, dir, std::filesystem::copy_options::recursive);
  const auto copy = snapshot(dir);
  TestRun run;
  run.drive_x = moved;
  const RunOutcome out = run(kArgs);
  EXPECT_EQ(out.code, 9) << out.console;
  EXPECT_TRUE(contains(out.errors, "not the file that was there when AREA.DAT was read")) << out.errors;
  EXPECT_TRUE(snapshot(dir) == copy) << "the copy was written";
}

// More areas than 16 bits count: the journal reads back what it wrote.
TEST(JournalPaths, SeventyThousandAreasAreRecordedAndRecovered) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_sweep_board(dir, records);
  std::vector<std::vector<uint8_t>> areas = {make_area(64, 1, "X:\\A", true)};
  for (int i = 1; i < 70000; ++i) areas.push_back(make_area(64, 2, "X:\\A\\ECHOMAIL"));
  write_file(dir + "/AREA.DAT", join(areas));
  ASSERT_TRUE(stopped_in_the_lastread_pass(dir));
  TestRun run;
  run.drive_x = dir;
  const RunOutcome out = run(kArgs);
  EXPECT_EQ(out.code, 0) << out.console.substr(0, 2000);
  EXPECT_TRUE(contains(out.console, "\n  Lastread slots reset in 70000 message areas")) << out.console.substr(0, 2000);
  EXPECT_EQ(exactly_once(dir, records), "");
}

}  // namespace
