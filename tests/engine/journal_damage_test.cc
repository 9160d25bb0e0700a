// A journal is a claim, the files are the evidence: whatever a crash left
// and however the journal was damaged since (cut short, a byte flipped), a
// rerun leaves every user exactly once, or refuses (exit 2) with the board
// byte for byte as it found it. Never a loss, never a silent duplicate.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/journal_entry.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

const std::vector<std::string> kDamageArgs = {"X:", "/D40N", "/30"};

// Every file under the board, by its path below it; the lock file, which
// every run that reaches the board makes and leaves, aside.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != kLockFileName) files[e.path().string().substr(dir.size())] = read_file(e.path());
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

// In memory: the state a crash leaves is copied, inodes and all, for each
// damage done to its journal.
TEST(JournalDamage, EveryUserOnceOrNothingTouched) {
  MemorySweep s;
  const std::string& dir = kMemoryBoard;
  const auto records = sweep_users(14);
  lay_sweep_board(s.disk, dir, records);
  const MemoryHost::Disk laid = s.disk.disk();
  int operations = 0;
  s.run.observe = [&](HostOp, const char*) { ++operations; };
  ASSERT_EQ(s.run(kDamageArgs).code, 0);
  s.run.observe = nullptr;
  int damaged = 0;
  int refused = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    s.disk.set_disk(laid);
    ASSERT_TRUE(cut_before(s, stop, MemoryHost::Cut::Crash, [&] { s.run(kDamageArgs); })) << "stop " << stop;
    if (!s.disk.exists(dir + "/DRAVELOK.JNL")) continue;
    const MemoryHost::Disk crashed = s.disk.disk();
    const auto left = *s.disk.file(dir + "/DRAVELOK.JNL");
    for (const Damage& d : damages(left)) {
      s.disk.set_disk(crashed);
      auto journal = left;
      if (d.flip) {
        journal[d.at] ^= 0x5A;
      } else {
        journal.resize(d.at);
      }
      s.disk.put_file(dir + "/DRAVELOK.JNL", journal);
      const auto before = memory_snapshot(s.disk, dir);
      const RunOutcome out = s.run(kDamageArgs);
      ++damaged;
      const std::string what = "stop " + std::to_string(stop) + (d.flip ? ", byte flipped at " : ", cut to ") +
                               std::to_string(d.at) + ", exit " + std::to_string(out.code);
      if (out.code == 2) {
        ++refused;
        EXPECT_TRUE(memory_snapshot(s.disk, dir) == before) << what << ": a refusal changed the board\n" << out.console;
      } else {
        EXPECT_EQ(exactly_once(s.files(), dir, records), "") << what << "\n" << out.console;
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
      [&] { return child(kDamageArgs).code; });
  return WIFEXITED(status) && WEXITSTATUS(status) == kStoppedHere;
}

// Stopped in the lastread pass, the board moved and a copy put at its old
// path: the journal's paths now lead into the copy, whose files are not the
// ones recorded. The recovery finds the board's own files where AREA.DAT
// puts them now, and leaves the copy alone.
TEST(JournalPaths, AMovedBoardFinishesItsOwnFilesAndNotTheCopy) {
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
  const RunOutcome out = run(kDamageArgs);
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"recovery_started()", "recovery_areas_reset(2)"}))
      << out.console;
  EXPECT_EQ(exactly_once(moved, records), "");
  EXPECT_TRUE(snapshot(dir) == copy) << "the copy was written";
}

// The users a stopped run archived, and the pointer of the last of them:
// the slot a new caller may be given once it is free.
struct Archived {
  std::vector<size_t> users;
  uint16_t freed = 0;
};
Archived archived_by_the_run(const std::string& dir, const std::vector<std::vector<uint8_t>>& records) {
  Archived a;
  const auto bbs = split(read_file(dir + "/USER.BBS"), kSweepSize);
  for (size_t i = 0; i < records.size(); ++i) {
    if (std::count(bbs.begin(), bbs.end(), records[i]) == 0) a.users.push_back(i);
  }
  if (!a.users.empty()) a.freed = get_u16(records[a.users.back()].data() + kLastreadPtrOffset);
  return a;
}

void set_slot(const std::string& dir, uint16_t p, uint8_t value) {
  auto bbs = read_file(dir + "/A/LASTREAD.BBS");
  auto sql = read_file(dir + "/A/ECHOMAIL.SQL");
  bbs.resize(std::max<size_t>(bbs.size(), 2u * p + 2));
  sql.resize(std::max<size_t>(sql.size(), 4u * p + 4));
  std::fill_n(bbs.begin() + 2 * p, 2, value);
  std::fill_n(sql.begin() + 4 * p, 4, value);
  write_file(dir + "/A/LASTREAD.BBS", bbs);
  write_file(dir + "/A/ECHOMAIL.SQL", sql);
}

bool slot_is(const std::string& dir, const std::string& file, uint16_t p, uint32_t width, uint8_t value) {
  const auto bytes = read_file(dir + "/A/" + file);
  if (bytes.size() < (p + 1u) * width) return false;
  return std::all_of(bytes.begin() + p * width, bytes.begin() + (p + 1) * width, [&](uint8_t b) { return b == value; });
}

// Stopped in the lastread pass, whatever became of the board before the
// rerun, the recovery finishes: a new caller keeps the slot an archived
// user freed, a USER.BBS put in place since keeps every slot its users
// hold, and a lastread file gone or replaced by a copy is reported once
// (exit 9) and dropped, so that the run after is an ordinary one.
TEST(StageFive, FinishesAndNeverWritesANewCallersSlot) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  const auto caller = [](uint16_t p) {
    return make_record({.name = "New Caller", .times = 1, .lastread_ptr = p, .days_ago = 0}, kSweepSize, 99);
  };
  const struct {
    const char* what;
    std::function<void(uint16_t freed)> change;
    int code;
    std::string told;         // the event that tells it, as far as it is the same each time
    std::string told_end;     // and how that event ends
    bool freed_slot_kept;     // the freed slot keeps what the new caller read
    const char* dropped;      // a lastread file reported and left as it is, or null
    // Killed in the pass, the rotation is not known to be done: a USER.BBS
    // put in its place then fits no state the journal allows (exit 2, as
    // before); once the journal's last entry says the files are done, it is
    // the board's to replace.
    bool only_once_done = false;
  } cases[] = {
      {"a new caller given a freed slot",
       [&](uint16_t freed) {
         auto bbs = read_file(dir + "/USER.BBS");
         const auto added = caller(freed);
         bbs.insert(bbs.end(), added.begin(), added.end());
         write_file(dir + "/USER.BBS", bbs);
       },
       0, "recovery_slots_kept(", ", 1, " + RecordingEvents::fact(RunEvents::SlotsKept::CalledSince) + ")", true,
       nullptr},
      {"USER.BBS replaced since",
       [&](uint16_t freed) {
         auto bbs = read_file(dir + "/USER.BBS");
         const auto added = caller(freed);
         bbs.insert(bbs.end(), added.begin(), added.end());
         write_file(dir + "/USER.NEW", bbs);
         std::filesystem::rename(dir + "/USER.NEW", dir + "/USER.BBS");
       },
       0, "recovery_slots_kept(", ", " + RecordingEvents::fact(RunEvents::SlotsKept::UserFileReplaced) + ")", true,
       nullptr, true},
      {"a lastread file gone", [&](uint16_t) { std::filesystem::remove(dir + "/A/ECHOMAIL.SQL"); }, 9,
       "recovery_area_gone(" + dir + "//A/ECHOMAIL.SQL)", ")", false, "ECHOMAIL.SQL"},
      {"a lastread file replaced by a copy of itself",
       [&](uint16_t) {
         std::filesystem::copy_file(dir + "/A/LASTREAD.BBS", dir + "/A/PACKED.TMP");
         std::filesystem::rename(dir + "/A/PACKED.TMP", dir + "/A/LASTREAD.BBS");
       },
       9, "recovery_area_gone(" + dir + "//A/LASTREAD.BBS)", ")", false, "LASTREAD.BBS"},
  };
  // Killed in the pass (the rotation entry is the last), or every write of
  // the pass failed (the journal keeps both areas for the next run).
  for (const auto& c : cases) for (bool killed : {true, false}) {
    if (killed && c.only_once_done) continue;
    lay_sweep_board(dir, records);
    if (killed) {
      ASSERT_TRUE(stopped_in_the_lastread_pass(dir)) << c.what;
    } else {
      TestRun failing;
      failing.drive_x = dir;
      failing.faults = {FaultRule{HostOp::Write, "LASTREAD.BBS"}, FaultRule{HostOp::Write, "ECHOMAIL.SQL"}};
      ASSERT_EQ(failing(kDamageArgs).code, 9) << c.what;
    }
    const Archived archived = archived_by_the_run(dir, records);
    ASSERT_GT(archived.users.size(), 1u) << c.what;
    set_slot(dir, archived.freed, 0x77);  // what the new caller has read, or a stale slot
    c.change(archived.freed);
    std::vector<uint8_t> untouched;
    if (c.dropped != nullptr && file_exists(dir + "/A/" + c.dropped)) untouched = read_file(dir + "/A/" + c.dropped);
    TestRun run;
    run.drive_x = dir;
    const RunOutcome out = run(kDamageArgs);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.console;
    const std::vector<std::string> told = RecordingEvents::named(out.events, c.told);
    ASSERT_EQ(told.size(), 1u) << c.what << "\n" << RecordingEvents::joined(out.events);
    EXPECT_TRUE(told[0].ends_with(c.told_end)) << c.what << "\n" << told[0];
    EXPECT_FALSE(file_exists(dir + "/DRAVELOK.JNL")) << c.what << ": the journal goes once every area is settled";
    if (c.dropped != nullptr) {

      if (!untouched.empty()) {
        EXPECT_EQ(read_file(dir + "/A/" + c.dropped), untouched) << c.what;
      }
    }
    // Every archived user's slot is zero where the recovery wrote, but the
    // freed one that a current user holds.
    for (size_t i : archived.users) {
      const uint16_t p = get_u16(records[i].data() + kLastreadPtrOffset);
      const bool kept = c.freed_slot_kept && p == archived.freed;
      for (const auto& [file, width] : {std::pair<std::string, uint32_t>{"LASTREAD.BBS", 2}, {"ECHOMAIL.SQL", 4}}) {
        if (c.dropped != nullptr && file == c.dropped) continue;
        EXPECT_TRUE(slot_is(dir, file, p, width, kept ? 0x77 : 0)) << c.what << ": " << file << " slot " << p;
      }
    }
    // The run after is an ordinary one.
    const RunOutcome next = run(kDamageArgs);
    EXPECT_EQ(next.code, 0) << c.what << "\n" << next.console;
    EXPECT_TRUE(RecordingEvents::named(next.events, "recovery_").empty()) << c.what;
  }
}

// A journal entry whose numbers the files do not bear out (here a stage-1
// entry claiming USER.RMV was one record longer before the run, with a good
// checksum) is refused before anything is changed.
TEST(StageFive, AForgedEntryIsRefusedWithTheBoardUntouched) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(14);
  lay_sweep_board(dir, records, stamped(make_record({.name = "Earlier", .times = 1}, kSweepSize, 77)));
  TestRun child;
  child.drive_x = dir;
  int appends = 0;
  const int status = child_status(
      child,
      [&](HostOp op, const char* name) {
        if (op == HostOp::Write && std::string(name).ends_with("USER.RMV") && ++appends == 3) _exit(kStoppedHere);
      },
      [&] { return child(kDamageArgs).code; });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStoppedHere);
  auto journal = read_file(dir + "/DRAVELOK.JNL");
  JournalEntry entry;
  ASSERT_EQ(journal_decode(journal.data(), journal.size(), &entry), JournalRead::Good);
  ASSERT_EQ(entry.stage, JournalStage::Archive);
  entry.rmv_length += kSweepSize;
  journal = journal_encode(entry);
  write_file(dir + "/DRAVELOK.JNL", journal);
  const auto before = snapshot(dir);
  TestRun run;
  run.drive_x = dir;
  const RunOutcome out = run(kDamageArgs);
  EXPECT_EQ(out.code, 2) << out.console;
  EXPECT_EQ(RecordingEvents::named(out.events, "recovery_mismatch("),
            std::vector<std::string>{"recovery_mismatch(X:\\USER.RMV, " +
                                     RecordingEvents::fact(Mismatch{Disagreement::BeforeRunOther}) + ")"})
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(snapshot(dir) == before);
}

// A journal's name held by a directory, a pipe or a link refuses every run,
// a dry run too, naming the file and what it is.
TEST(StageFive, AJournalNameThatIsNoFileIsNamed) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(6);
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* kind;
  } cases[] = {
      {"DRAVELOK.JNT", [](const std::string& p) { std::filesystem::create_directory(p); }, "a directory"},
      {"DRAVELOK.JNL", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "a named pipe"},
      {"DRAVELOK.JNL", [&](const std::string& p) { std::filesystem::create_symlink(dir + "/USER.BBS", p); },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    for (bool dry : {false, true}) {
      lay_sweep_board(dir, records);
      c.make(dir + "/" + c.name);
      const auto before = snapshot(dir);
      TestRun run;
      run.drive_x = dir;
      std::vector<std::string> args = kDamageArgs;
      if (dry) args.push_back("/T");
      const RunOutcome out = run(args);
      EXPECT_EQ(out.code, 2) << c.name;
      EXPECT_EQ(out.events, std::vector<std::string>{std::string("journal_not_a_file(") + c.name + ", X:\\" + c.name +
                                                     ", " + c.kind + ")"})
          << RecordingEvents::joined(out.events);
      EXPECT_TRUE(snapshot(dir) == before) << c.name;
    }
  }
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
  const RunOutcome out = run(kDamageArgs);
  EXPECT_EQ(out.code, 0) << out.console.substr(0, 2000);
  EXPECT_EQ(RecordingEvents::named(out.events, "recovery_areas_reset("), std::vector<std::string>{"recovery_areas_reset(70000)"});
  EXPECT_EQ(exactly_once(dir, records), "");
}

}  // namespace
