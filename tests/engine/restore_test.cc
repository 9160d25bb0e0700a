// Bringing archived users back: once, whole, with a lastread slot of their
// own, all or nothing, and exactly once whatever stops it.
#include "engine/restore.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

constexpr uint32_t kSize = 240;

// The date and time words of a record; a restore sets them to now.
std::vector<uint8_t> without_date(std::vector<uint8_t> r) {
  std::memset(r.data() + kLastCallDateOffset, 0, 4);
  return r;
}

std::vector<uint8_t> stamped_on(std::vector<uint8_t> r, const char* date) {
  r = stamped(std::move(r));
  std::memcpy(r.data() + 62, date, 9);
  return r;
}

// A board on disk, or in memory for the sweeps that stop or fail a restore
// at each of its operations.
struct Board {
  TempDir tmp;
  std::unique_ptr<MemorySweep> memory;
  std::vector<std::vector<uint8_t>> kept, archived;
  TestRun own_run;
  TestRun& run;
  explicit Board(bool in_memory = false)
      : memory(in_memory ? std::make_unique<MemorySweep>() : nullptr), run(in_memory ? memory->run : own_run) {
    if (!memory) run.drive_x = tmp.path;
    kept = {make_record({.name = "Sysop", .priv = 10, .lastread_ptr = 0, .days_ago = 0}, kSize),
            make_record({.name = "Anna", .lastread_ptr = 1, .days_ago = 3}, kSize, 1),
            make_record({.name = "Bert", .lastread_ptr = 2, .days_ago = 4}, kSize, 2)};
    archived = {stamped(make_record({.name = "Carl", .city = "Oslo", .times = 1, .lastread_ptr = 2, .days_ago = 90},
                                    kSize, 3)),
                stamped(make_record({.name = "Dora", .city = "Twenty characters!!!", .times = 1, .lastread_ptr = 7,
                                     .days_ago = 80}, kSize, 4))};
    if (!memory) std::filesystem::create_directories(tmp.file("A"));
    put("AREA.DAT", join({make_area(200, 1, "A", true), make_area(200, 2, "A\\ECHO")}));
    put("A/LASTREAD.BBS", std::vector<uint8_t>(20, 0x66));
    put("A/ECHO.SQL", std::vector<uint8_t>(40, 0x77));
    lay();
  }
  void lay() {
    put("USER.BBS", join(kept));
    put("USER.RMV", join(archived));
  }
  // The board's directory, as its runs name drive X:.
  std::string dir() const { return memory ? kMemoryBoard : tmp.path; }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (memory) {
      memory->disk.put_file(dir() + "/" + name, bytes);
    } else {
      write_file(tmp.file(name), bytes);
    }
  }
  std::vector<uint8_t> read(const std::string& name) const {
    return memory ? memory->files().read(dir() + "/" + name) : read_file(tmp.file(name));
  }
  bool has(const std::string& name) const {
    return memory ? memory->disk.exists(dir() + "/" + name) : file_exists(tmp.file(name));
  }
  std::vector<std::vector<uint8_t>> bbs() const { return split(read("USER.BBS"), kSize); }
  std::vector<std::vector<uint8_t>> rmv() const { return split(read("USER.RMV"), kSize); }
  // The board's own directory is the current one, as a sysop runs the
  // programs: AREA.DAT's relative paths start there. In memory it is.
  RunOutcome inside(const std::function<RunOutcome()>& body) {
    if (memory) return body();
    char cwd[4096];
    const char* was = getcwd(cwd, sizeof cwd);
    EXPECT_EQ(chdir(tmp.path.c_str()), 0);
    const RunOutcome out = body();
    if (was != nullptr) {
      EXPECT_EQ(chdir(was), 0);
    }
    return out;
  }
  RunOutcome restore(std::vector<std::string> names, std::vector<WantedPosition> positions = {}, bool keep = false) {
    RestoreRequest r;
    r.names = std::move(names);
    r.positions = std::move(positions);
    r.keep_date = keep;
    return restore(r);
  }
  RunOutcome restore(const RestoreRequest& r) {
    return inside([&] { return run.restore(r); });
  }
  // Every file of the board, to show that a refused restore changed none.
  std::vector<std::vector<uint8_t>> files() const {
    std::vector<std::vector<uint8_t>> all;
    for (const char* f : {"USER.BBS", "USER.RMV", "A/LASTREAD.BBS", "A/ECHO.SQL"}) all.push_back(read(f));
    return all;
  }
  RunOutcome dravelok(const std::vector<std::string>& args) {
    return inside([&] { return run(args); });
  }
};

TEST(Restore, TheRecordComesBackAsItWasBeforeItsStamp) {
  // A short city and one of exactly 20 characters, whose stamp took the
  // blanks and bytes 56 to 71.
  Board b;
  const RunOutcome out = b.restore({"carl", "DORA"}, {}, true);
  EXPECT_EQ(out.code, 0) << out.console;
  const auto bbs = b.bbs();
  ASSERT_EQ(bbs.size(), 5u);
  auto carl = make_record({.name = "Carl", .city = "Oslo", .times = 1, .lastread_ptr = 2, .days_ago = 90}, kSize, 3);
  put_u16(carl.data() + kLastreadPtrOffset, 3);  // 2 is Bert's: the lowest free one above 0
  EXPECT_EQ(bbs[3], carl);
  EXPECT_EQ(bbs[4], make_record({.name = "Dora", .city = "Twenty characters!!!", .times = 1, .lastread_ptr = 7,
                                 .days_ago = 80}, kSize, 4));
  EXPECT_TRUE(b.rmv().empty());
  // Carl's pointer 2 was taken: he gets 3.
  EXPECT_EQ(out.events, (std::vector<std::string>{"restore_returning(Carl, 0, 3, 3, 2, 1)",
                                                  "restore_returning(Dora, 1, 4, 7, 7, 1)", "restore_done()"}));
  // The slots of the pointers they now hold are zeroed; Bert's stays.
  const auto lastread = read_file(b.tmp.file("A/LASTREAD.BBS"));
  EXPECT_EQ(lastread[6], 0);
  EXPECT_EQ(lastread[14], 0);
  EXPECT_EQ(lastread[4], 0x66);
  const auto echo = read_file(b.tmp.file("A/ECHO.SQL"));
  EXPECT_EQ(get_u32(echo.data() + 12), 0u);
  EXPECT_FALSE(file_exists(b.tmp.file("DRAVELOK.JNL")));
  EXPECT_FALSE(file_exists(b.tmp.file("USER.RMN")));
}

TEST(Restore, ThenARunKeepsTheUserSortedInOnce) {
  Board b;
  ASSERT_EQ(b.restore({"Carl"}).code, 0);
  const auto carl = b.bbs().back();
  EXPECT_EQ(get_u16(carl.data() + kLastCallDateOffset), pack_date(kTestToday)) << "called back today";
  const RunOutcome out = b.dravelok({"X:", "/30", "/D30N"});
  EXPECT_EQ(out.code, 0) << out.console;
  const auto bbs = b.bbs();
  EXPECT_EQ(std::count(bbs.begin(), bbs.end(), carl), 1);
  EXPECT_EQ(bbs.size(), 4u);
  EXPECT_EQ(b.rmv().size(), 1u) << "only Dora stays archived";
}

TEST(Restore, EveryCopyOfAUserArchivedTwiceLeavesAndOneComesBack) {
  Board b;
  const auto eve = make_record({.name = "Eve", .times = 1, .lastread_ptr = 9, .days_ago = 200}, kSize, 5);
  b.archived = {stamped_on(eve, "01 Jan 25"), b.archived[0], stamped_on(eve, "02 Feb 26")};
  b.lay();
  const RunOutcome out = b.restore({"EVE"});
  EXPECT_EQ(out.code, 0) << out.console;
  // The latest copy comes back; both leave USER.RMV.
  EXPECT_EQ(out.events, (std::vector<std::string>{"restore_returning(Eve, 2, 3, 9, 9, 2)", "restore_done()"}));
  EXPECT_EQ(b.rmv(), std::vector<std::vector<uint8_t>>{b.archived[1]});
  const auto bbs = b.bbs();
  ASSERT_EQ(bbs.size(), 4u);
  EXPECT_EQ(without_date(bbs[3]), without_date(eve));
}

// A dry run goes the way a restore goes, its writer holding every change
// back: it tells who would come back as what, leaves every file as it was,
// with no journal nor USER.RMN behind, and takes no area, so that a board
// without AREA.DAT is previewed all the same.
TEST(Restore, ADryRunTellsWhoWouldComeBackAndChangesNothing) {
  for (const bool area_dat : {true, false}) {
    Board b;
    if (!area_dat) std::filesystem::remove(b.tmp.file("AREA.DAT"));
    const auto before = b.files();
    RestoreRequest r;
    r.names = {"carl", "DORA"};
    r.dry_run = true;
    const RunOutcome out = b.restore(r);
    EXPECT_EQ(out.code, 0) << out.console;
    const std::vector<std::string> told = {"restore_returning(Carl, 0, 3, 3, 2, 1)",
                                           "restore_returning(Dora, 1, 4, 7, 7, 1)", "restore_done()"};
    EXPECT_EQ(out.events, told) << RecordingEvents::joined(out.events);
    // The restore's presenter tells them as who would come back.
    EXPECT_TRUE(contains(out.console, "\nWould restore Carl")) << out.console;
    EXPECT_FALSE(contains(out.console, "Restored")) << out.console;
    EXPECT_EQ(b.files(), before) << "AREA.DAT " << area_dat;
    EXPECT_FALSE(b.has("DRAVELOK.JNL"));
    EXPECT_FALSE(b.has("USER.RMN"));
    if (!area_dat) continue;
    // What it told is what the restore then does.
    r.dry_run = false;
    const RunOutcome real = b.restore(r);
    EXPECT_EQ(real.code, 0) << real.console;
    EXPECT_EQ(real.events, told) << RecordingEvents::joined(real.events);
    EXPECT_EQ(b.bbs().size(), 5u);
  }
}

TEST(Restore, RefusedRequestsChangeNothing) {
  const auto twin = stamped(make_record({.name = "Carl", .city = "Bergen", .times = 1, .days_ago = 70}, kSize, 8));
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<WantedPosition> positions;
    bool two_carls;
    int code;
    std::vector<std::string> told;  // every event, the candidates by position and name
  } cases[] = {
      {"no such user", {"Zoe"}, {}, false, 2, {"restore_name_unknown(Zoe, 0)", "restore_nothing()"}},
      {"a name two users share", {"carl"}, {}, true, 2,
       {"restore_name_ambiguous(carl, 2)", "restore_candidate(0, 'Carl')", "restore_candidate(2, 'Carl')",
        "restore_nothing()"}},
      {"no such position", {}, {{5, ""}}, false, 2, {"restore_position_beyond(5, 2)", "restore_nothing()"}},
      {"a position holding another name", {}, {{0, "Carl"}, {1, "Carl"}}, false, 2,
       {"restore_position_holds_other(1, Dora, Carl)", "restore_nothing()"}},
      {"a good name beside a bad one", {"Dora", "Zoe"}, {}, false, 2, {"restore_name_unknown(Zoe, 0)", "restore_nothing()"}},
      // A slip of a letter, or part of a name: the nearest archived names.
      {"a name of a letter amiss", {"Karl"}, {}, false, 2,
       {"restore_name_unknown(Karl, 1)", "restore_candidate(0, 'Carl')", "restore_nothing()"}},
      {"part of a name", {"DOR"}, {}, false, 2,
       {"restore_name_unknown(DOR, 1)", "restore_candidate(1, 'Dora')", "restore_nothing()"}},
  };
  for (const auto& c : cases) {
    Board b;
    if (c.two_carls) {
      b.archived.push_back(twin);
      b.lay();
    }
    const auto bbs = read_file(b.tmp.file("USER.BBS"));
    const auto rmv = read_file(b.tmp.file("USER.RMV"));
    const auto lastread = read_file(b.tmp.file("A/LASTREAD.BBS"));
    const RunOutcome out = b.restore(c.names, c.positions);
    EXPECT_EQ(out.code, c.code) << c.what;
    EXPECT_EQ(out.events, c.told) << c.what << "\n" << RecordingEvents::joined(out.events);
    EXPECT_EQ(read_file(b.tmp.file("USER.BBS")), bbs) << c.what;
    EXPECT_EQ(read_file(b.tmp.file("USER.RMV")), rmv) << c.what;
    EXPECT_EQ(read_file(b.tmp.file("A/LASTREAD.BBS")), lastread) << c.what;
    EXPECT_FALSE(file_exists(b.tmp.file("DRAVELOK.JNL"))) << c.what;
  }
  // The position picks one of the two.
  Board b;
  b.archived.push_back(twin);
  b.lay();
  const RunOutcome picked = b.restore({}, {{2, ""}});
  EXPECT_EQ(picked.code, 0) << picked.console;
  EXPECT_EQ(b.rmv().size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bbs().back().data()) + 36), "Bergen");
}

std::string name_of(const std::vector<uint8_t>& record) { return reinterpret_cast<const char*>(record.data()); }

TEST(Restore, AskedAgainByPositionAndNameTheSecondRunChangesNothing) {
  Board b;
  const std::vector<WantedPosition> asked = {{0, "CARL"}};
  const RunOutcome first = b.restore({}, asked);
  ASSERT_EQ(first.code, 0) << first.console;
  ASSERT_EQ(b.rmv(), std::vector<std::vector<uint8_t>>{b.archived[1]});
  const auto before = b.files();
  // Dora has moved up to position 0.
  const RunOutcome again = b.restore({}, asked);
  EXPECT_EQ(again.code, 2) << again.console;
  // Carl, back since the first run, is found where he is now.
  EXPECT_EQ(again.events, (std::vector<std::string>{"restore_position_holds_other(0, Dora, CARL)",
                                                    "restore_already_active(CARL, 3, Carl)", "restore_nothing()"}))
      << RecordingEvents::joined(again.events);
  EXPECT_EQ(b.files(), before);
}

TEST(Restore, ANameUserBbsHoldsComesBackOnlyWhenAllowed) {
  const auto twin = stamped(make_record({.name = "Carl", .city = "Bergen", .times = 1, .days_ago = 70}, kSize, 8));
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<WantedPosition> positions;
    bool copied_by_hand;  // Carl, in other letters, copied into USER.BBS
    std::vector<std::string> told;
  } cases[] = {
      {"a name USER.BBS holds", {"Carl"}, {}, true, {"restore_name_active(Carl, 0, 3)", "restore_nothing()"}},
      {"two of one name in one run", {}, {{0, ""}, {2, ""}}, false,
       {"restore_name_twice(Carl, 2, 0)", "restore_nothing()"}},
  };
  for (const auto& c : cases) {
    for (const bool allowed : {false, true}) {
      Board b;
      if (c.copied_by_hand) {
        b.kept.push_back(make_record({.name = "CARL", .city = "Oslo", .lastread_ptr = 5, .days_ago = 2}, kSize, 3));
      } else {
        b.archived.push_back(twin);
      }
      b.lay();
      const auto before = b.files();
      RestoreRequest r;
      r.names = c.names;
      r.positions = c.positions;
      r.allow_duplicate = allowed;
      const RunOutcome out = b.restore(r);
      const std::string what = std::string(c.what) + (allowed ? ", allowed" : "");
      if (!allowed) {
        EXPECT_EQ(out.code, 2) << what;
        EXPECT_EQ(out.events, c.told) << what << "\n" << RecordingEvents::joined(out.events);
        EXPECT_EQ(b.files(), before) << what;
        continue;
      }
      EXPECT_EQ(out.code, 0) << what << "\n" << out.console;
      const auto bbs = b.bbs();
      EXPECT_EQ(std::count_if(bbs.begin(), bbs.end(), [](const auto& u) { return name_of(u) == "Carl"; }),
                c.copied_by_hand ? 1 : 2) << what;
      EXPECT_EQ(bbs.size(), 5u) << what;
    }
  }
}

TEST(Restore, NamesMatchCaseBlindInTheBoardsCodePage) {
  const struct {
    const char* what;
    std::string archived;  // code page 437
    std::string typed;
    bool found;
  } cases[] = {
      {"UTF-8 capitals find small letters", "bj\x94rn rossi 97", "BJÖRN ROSSI 97", true},
      {"UTF-8 small letters find capitals", "BJ\x99RN ROSSI 97", "björn rossi 97", true},
      {"code page 437 bytes typed", "bj\x94rn rossi 97", "BJ\x99RN ROSSI 97", true},
      {"every letter with two cases", "\x87\x81\x82\x84\x86\x91\x94\xA4 z", "ÇÜÉÄÅÆÖÑ Z", true},
      {"and the other way", "\x80\x9A\x90\x8E\x8F\x92\x99\xA5 Z", "çüéäåæöñ z", true},
      {"an accent is part of the letter", "\x82va", "Eva", false},
      // The bytes typed equal those archived, but the letter typed is
      // none of the board's.
      {"a character the code page lacks", "\xC5\x81ukasz", "Łukasz", false},
  };
  for (const auto& c : cases) {
    Board b;
    b.archived = {stamped(make_record({.name = c.archived, .times = 1, .lastread_ptr = 6, .days_ago = 90}, kSize, 6))};
    b.lay();
    const RunOutcome out = b.restore({c.typed});
    EXPECT_EQ(out.code, c.found ? 0 : 2) << c.what << "\n" << out.console;
    if (c.found) {
      EXPECT_EQ(name_of(b.bbs().back()), c.archived) << c.what;
      EXPECT_TRUE(b.rmv().empty()) << c.what;
    } else {
      EXPECT_EQ(RecordingEvents::named(out.events, "restore_name_unknown(" + std::string(c.typed) + ", ").size(), 1u)
          << c.what << "\n" << RecordingEvents::joined(out.events);
    }
  }
}

TEST(Restore, UserFileChangedMeanwhileStopsWithNothingLost) {
  Board b;
  const auto newcomer = make_record({.name = "Newcomer", .days_ago = 0}, kSize, 9);
  b.run.observe = [&](HostOp op, const char*) {
    // A board node adds a caller just as the restore is about to append.
    if (op == HostOp::Sync && b.bbs().size() == 3) write_file(b.tmp.file("USER.BBS"), join({join(b.kept), newcomer}));
  };
  const RunOutcome out = b.restore({"Carl"});
  EXPECT_EQ(out.code, 10) << out.console;
  EXPECT_EQ(b.bbs().size(), 4u);
  EXPECT_EQ(b.bbs().back(), newcomer);
  EXPECT_EQ(b.rmv(), b.archived);
  EXPECT_FALSE(file_exists(b.tmp.file("DRAVELOK.JNL")));
}

// Every user once across USER.BBS and USER.RMV, whatever stopped the
// restore, after a rerun of either program.
// Notes which operations of the board's runs are syncs, counted from 1.
void note_syncs(Board& b, std::vector<int>* syncs) {
  b.run.observe = [n = 0, syncs](HostOp op, const char*) mutable {
    ++n;
    if (op == HostOp::Sync || op == HostOp::SyncDir) syncs->push_back(n);
  };
}

std::string exactly_once(const Board& b) {
  const auto bbs = b.bbs();
  const auto rmv = b.rmv();
  if (b.read("USER.BBS").size() % kSize != 0) return "a part record in USER.BBS";
  if (b.read("USER.RMV").size() % kSize != 0) return "a part record in USER.RMV";
  for (const auto& k : b.kept) {
    if (std::count(bbs.begin(), bbs.end(), k) != 1) return "a kept user not once";
  }
  for (const auto& a : b.archived) {
    const auto name = std::string(reinterpret_cast<const char*>(a.data()));
    const auto back = std::count_if(bbs.begin(), bbs.end(), [&](const auto& r) {
      return name == reinterpret_cast<const char*>(r.data()) && !has_archive_stamp(r.data());
    });
    if (back + std::count(rmv.begin(), rmv.end(), a) != 1) return name + " not once";
  }
  if (bbs.size() + rmv.size() != b.kept.size() + b.archived.size()) return "users added or lost";
  if (b.has("DRAVELOK.JNL")) return "journal left behind";
  return "";
}

TEST(Restore, ExactlyOnceWhereverItStops) {
  int operations = 0;
  {
    Board b(true);
    b.run.observe = [&](HostOp, const char*) { ++operations; };
    ASSERT_EQ(b.restore({"Carl", "Dora"}).code, 0);
  }
  ASSERT_GT(operations, 10);
  for (const bool rerun_restore : {false, true}) {
    for (int stop = 1; stop <= operations; ++stop) {
      Board b(true);
      ASSERT_TRUE(cut_before(*b.memory, stop, MemoryHost::Cut::Crash, [&] { b.restore({"Carl", "Dora"}); }))
          << "stop " << stop;
      const RunOutcome again = rerun_restore ? b.restore({"Carl", "Dora"}) : b.run({"X:", "/S"});
      // A restore that had finished refuses the names it already brought
      // back; one the recovery finishes says so and succeeds.
      const bool recovered = !RecordingEvents::named(again.events, "recovery_started()").empty();
      EXPECT_TRUE(again.code == 0 || (rerun_restore && !recovered && again.code == 2))
          << "stop " << stop << "\n" << again.console;
      EXPECT_EQ(exactly_once(b), "") << "stop " << stop << (rerun_restore ? ", restore again" : ", dravelok run");
    }
  }
}

// A script retried after a kill: exactly the users it asked for come back,
// once, wherever the first restore stopped. A rerun that finishes the
// interrupted restore does nothing else, for the positions it names now
// hold others; once a restore is wholly done, only the names given with
// the positions tell.
TEST(Restore, KilledAtEachSyncARerunBringsBackExactlyTheUsersAskedFor) {
  const auto lay = [](Board& b) {
    uint16_t p = 10;
    for (const char* name : {"Eve", "Finn", "Gus"}) {
      b.archived.push_back(stamped(make_record({.name = name, .times = 1, .lastread_ptr = p, .days_ago = 100}, kSize, p)));
      ++p;
    }
    b.lay();
  };
  const std::vector<WantedPosition> named = {{0, "Carl"}, {1, "Dora"}};
  const std::vector<WantedPosition> plain = {{0, ""}, {1, ""}};
  std::vector<int> syncs;  // which operations are syncs, counted from 1
  {
    Board b(true);
    lay(b);
    note_syncs(b, &syncs);
    ASSERT_EQ(b.restore({}, named).code, 0);
  }
  ASSERT_GE(syncs.size(), 5u);
  int finished = 0;
  int redone = 0;
  for (const int stop : syncs) {
    for (const bool by_name : {true, false}) {
      Board b(true);
      lay(b);
      ASSERT_TRUE(cut_before(*b.memory, stop, MemoryHost::Cut::Crash, [&] { b.restore({}, named); })) << stop;
      const bool done = !b.has("DRAVELOK.JNL") && b.bbs().size() == 5;
      if (done && !by_name) continue;
      const RunOutcome again = b.restore({}, by_name ? named : plain);
      const std::string what = "stop " + std::to_string(stop) + (by_name ? ", N=NAME" : ", N") + "\n" + again.console;
      EXPECT_EQ(again.code, done ? 2 : 0) << what;
      const auto bbs = b.bbs();
      ASSERT_EQ(bbs.size(), 5u) << what;
      EXPECT_EQ(name_of(bbs[3]), "Carl") << what;
      EXPECT_EQ(name_of(bbs[4]), "Dora") << what;
      EXPECT_EQ(b.rmv(), (std::vector<std::vector<uint8_t>>{b.archived[2], b.archived[3], b.archived[4]})) << what;
      EXPECT_EQ(exactly_once(b), "") << what;
      EXPECT_FALSE(b.has("USER.RMN")) << what;
      if (done) continue;
      const bool told = RecordingEvents::has_run(
          again.events, {"restore_finished_user(Carl, 3)", "restore_finished_user(Dora, 4)", "restore_finished_instead("});
      const bool restored = !RecordingEvents::named(again.events, "restore_returning(Carl, 0, ").empty() &&
                            !RecordingEvents::named(again.events, "restore_returning(Dora, 1, ").empty();
      EXPECT_NE(told, restored) << what;
      if (told) {
        const std::vector<std::string> instead = RecordingEvents::named(again.events, "restore_finished_instead(");
        ASSERT_EQ(instead.size(), 1u) << what;
        EXPECT_TRUE(instead[0].ends_with("DRAVELOK.JNL)")) << instead[0];
      }
      finished += told ? 1 : 0;
      redone += restored ? 1 : 0;
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(redone, 0);
}

// A restore whose message area failed (exit 9) keeps its journal; a
// script that retries it finishes that restore and nothing more.
TEST(Restore, ARerunAfterAFailedAreaOnlyFinishesThatRestore) {
  Board b;
  b.run.faults = {FaultRule{HostOp::Write, "ECHO.SQL", 1, 5}};
  const RunOutcome out = b.restore({}, {{0, ""}});
  ASSERT_EQ(out.code, 9) << out.console;
  ASSERT_TRUE(file_exists(b.tmp.file("DRAVELOK.JNL")));
  b.run.faults.clear();
  const RunOutcome again = b.restore({}, {{0, ""}});  // Dora's position now
  EXPECT_EQ(again.code, 0) << again.console;
  EXPECT_TRUE(RecordingEvents::has_run(again.events, {"restore_finished_user(Carl, 3)", "restore_finished_instead("}))
      << RecordingEvents::joined(again.events);
  EXPECT_EQ(b.rmv(), std::vector<std::vector<uint8_t>>{b.archived[1]});
  EXPECT_EQ(get_u32(read_file(b.tmp.file("A/ECHO.SQL")).data() + 4 * 3), 0u) << "Carl's pointer 3";
  EXPECT_FALSE(file_exists(b.tmp.file("DRAVELOK.JNL")));
}

struct Traced {
  HostOp op;
  std::string name;
  int nth;  // of the same operation on the same name
};

// The operations of a restore with the given faults, named without the
// board's own directory (each board has another) so as to match any board.
std::vector<Traced> trace_restore(std::vector<FaultRule> faults) {
  Board b(true);
  std::vector<Traced> trace;
  std::map<std::pair<HostOp, std::string>, int> seen;
  b.run.faults = std::move(faults);
  b.run.observe = [&](HostOp op, const char* name) {
    std::string n = name;
    if (n.starts_with(b.dir())) n.erase(0, b.dir().size());
    trace.push_back({op, n, ++seen[{op, n}]});
  };
  b.restore({"Carl", "Dora"});
  return trace;
}

FaultRule fails(const Traced& t) { return FaultRule{t.op, t.name, t.nth, 5}; }

std::string told(const FaultRule& r) { return std::string(host_op_name(r.op)) + " #" + std::to_string(r.nth) + " of " + r.suffix; }

// Whatever one operation of a restore fails, and whatever second one of
// its rollback fails after it, a dravelok run afterwards leaves every user
// exactly once and no journal.
TEST(Restore, ExactlyOnceWhicheverOneOrTwoOperationsFail) {
  const std::vector<Traced> clean = trace_restore({});
  ASSERT_GT(clean.size(), 10u);
  int doubles = 0;
  for (size_t k = 0; k < clean.size(); ++k) {
    const FaultRule first = fails(clean[k]);
    std::vector<std::vector<FaultRule>> cases = {{first}};
    const std::vector<Traced> after = trace_restore({first});
    for (size_t m = k + 1; m < after.size(); ++m) cases.push_back({first, fails(after[m])});
    for (const auto& faults : cases) {
      Board b(true);
      b.run.faults = faults;
      const RunOutcome out = b.restore({"Carl", "Dora"});
      b.run.faults.clear();
      const RunOutcome again = b.run({"X:", "/S"});
      const std::string what = told(faults[0]) + (faults.size() > 1 ? " and " + told(faults[1]) : "") +
                               ", restore exit " + std::to_string(out.code);
      EXPECT_EQ(again.code, 0) << what << "\n" << again.console;
      EXPECT_EQ(exactly_once(b), "") << what;
      doubles += faults.size() > 1 ? 1 : 0;
    }
  }
  EXPECT_GT(doubles, 50);
}

TEST(Restore, ExactlyOnceWhateverAPowerCutDrops) {
  int operations = 0;
  {
    Board b(true);
    b.run.observe = [&](HostOp, const char*) { ++operations; };
    ASSERT_EQ(b.restore({"Carl", "Dora"}).code, 0);
  }
  int dropped = 0;
  for (int stop = 1; stop <= operations; ++stop) {
    Board b(true);
    // The power fails where the restore stops: what the page cache held
    // then is what the disk may lose.
    ASSERT_TRUE(cut_before(*b.memory, stop, MemoryHost::Cut::Crash, [&] { b.restore({"Carl", "Dora"}); }))
        << "stop " << stop;
    const auto before = b.read("USER.BBS");
    b.memory->disk.cut(MemoryHost::Cut::PowerLoss);
    b.memory->disk.revive();
    if (b.read("USER.BBS") != before) ++dropped;
    const RunOutcome again = b.run({"X:", "/S"});
    EXPECT_EQ(again.code, 0) << "power lost before operation " << stop << "\n" << again.console;
    EXPECT_EQ(exactly_once(b), "") << "power lost before operation " << stop;
  }
  EXPECT_GT(dropped, 0) << "the sweep must lose an append that was not yet synced";
}

}  // namespace

namespace {

// The run appends past any number a user file holds: every position of an
// archive is reachable, and the rewritten archive keeps its holes.
TEST(Restore, AnArchiveOfAnyLengthKeepsEveryPositionAndItsHoles) {
  Board b;
  const uint64_t last = 69998;  // beyond 65535
  const auto erik = stamped(make_record({.name = "Erik", .times = 1, .lastread_ptr = 9, .days_ago = 70}, kSize, 5));
  {
    std::filesystem::resize_file(b.tmp.file("USER.RMV"), (last + 1) * kSize);
    std::fstream rmv(b.tmp.file("USER.RMV"), std::ios::in | std::ios::out | std::ios::binary);
    rmv.seekp(static_cast<std::streamoff>(last * kSize));
    rmv.write(reinterpret_cast<const char*>(erik.data()), kSize);
  }
  const RunOutcome out = b.restore({}, {{last, ""}});
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(RecordingEvents::named(out.events, "restore_returning(Erik, 69998, ").size(), 1u)
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(b.bbs().size(), 4u);
  struct stat st;
  ASSERT_EQ(stat(b.tmp.file("USER.RMV").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), last * kSize);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the hole was written out";
  const auto rmv = read_file(b.tmp.file("USER.RMV"));
  EXPECT_TRUE(std::equal(b.archived[0].begin(), b.archived[0].end(), rmv.begin()));
  EXPECT_TRUE(std::equal(b.archived[1].begin(), b.archived[1].end(), rmv.begin() + kSize));
}

}  // namespace

namespace {

// A night put back: every user whose stamp carries the date comes back as
// he was (last call too), nobody of another night; all or nothing wherever
// it stops, and refused whole when one of them is active by name.
TEST(Restore, ANightComesBackWholeOrNotAtAll) {
  const auto lay = [](Board& b) {
    // Ella left on another night.
    auto ella = stamped(make_record({.name = "Ella", .times = 1, .lastread_ptr = 12, .days_ago = 200}, kSize, 9));
    std::memcpy(ella.data() + 62, "15", 2);
    b.archived.push_back(ella);
    b.lay();
  };
  RestoreRequest night;
  night.archived_on = "16 Dec 26";
  night.keep_date = true;
  std::vector<int> syncs;
  {
    Board b(true);
    lay(b);
    note_syncs(b, &syncs);
    const RunOutcome out = b.restore(night);
    ASSERT_EQ(out.code, 0) << out.console;
    const auto bbs = b.bbs();
    ASSERT_EQ(bbs.size(), 5u);
    EXPECT_EQ(name_of(bbs[3]), "Carl");
    EXPECT_EQ(name_of(bbs[4]), "Dora");
    // Last call as it was: the record is the one before its stamp.
    EXPECT_EQ(user_last_call_date(bbs[3].data()), user_last_call_date(b.archived[0].data()));
    EXPECT_EQ(b.rmv(), std::vector<std::vector<uint8_t>>{b.archived[2]});
    EXPECT_EQ(exactly_once(b), "");
  }
  ASSERT_GE(syncs.size(), 5u);
  for (const int stop : syncs) {
    Board b(true);
    lay(b);
    ASSERT_TRUE(cut_before(*b.memory, stop, MemoryHost::Cut::Crash, [&] { b.restore(night); })) << stop;
    const RunOutcome again = b.restore(night);
    const auto bbs = b.bbs();
    const std::string what = "stop " + std::to_string(stop) + "\n" + again.console;
    EXPECT_EQ(exactly_once(b), "") << what;
    // Either the interrupted restore was finished, or this one did it all.
    ASSERT_EQ(bbs.size(), 5u) << what;
    EXPECT_EQ(b.rmv(), std::vector<std::vector<uint8_t>>{b.archived[2]}) << what;
  }
  // One of the night's users is active by name: nothing comes back.
  Board b;
  lay(b);
  b.kept.push_back(make_record({.name = "Dora", .lastread_ptr = 3, .days_ago = 1}, kSize, 5));
  b.lay();
  const auto before = b.files();
  const RunOutcome refused = b.restore(night);
  EXPECT_EQ(refused.code, 2) << refused.console;
  EXPECT_EQ(b.files(), before);
  RestoreRequest nobody = night;
  nobody.archived_on = "01 Jan 26";
  const RunOutcome none = b.restore(nobody);
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(RecordingEvents::named(none.events, "restore_night_unknown("),
            std::vector<std::string>{"restore_night_unknown(01 Jan 26)"});
  EXPECT_EQ(b.files(), before);
}

}  // namespace
