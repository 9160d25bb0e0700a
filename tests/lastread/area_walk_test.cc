#include "lastread/area_walk.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

// Type 2 keeps eight characters after the last backslash, or after the drive colon if there is
// none, and appends .SQL. A forward slash does not separate: in D:/BASES/GENERAL the eight
// characters are "/BASES/G", giving D:/BASES/G.SQL. Type 1 treats the path as a directory and adds
// LASTREAD.BBS, with a backslash unless the path already ends in one, so D:/x/ gets both kinds of
// slash.
TEST(LastreadName, TypeOneAndTypeTwoRules) {
  const struct {
    const char* path;
    int type;
    const char* name;
  } cases[] = {
      {"D:\\BASES\\GENERAL", 2, "D:\\BASES\\GENERAL.SQL"},
      {"D:\\BASES\\ANNOUNCEMENTS", 2, "D:\\BASES\\ANNOUNCE.SQL"},
      {"D:ANNOUNCEMENTS", 2, "D:ANNOUNCE.SQL"},
      {"ANNOUNCEMENTS", 2, "ANNOUNCE.SQL"},
      {"D:\\BASES\\A.B", 2, "D:\\BASES\\A.B.SQL"},
      {"D:/BASES/GENERAL", 2, "D:/BASES/G.SQL"},
      {"D:\\BASES\\", 2, "D:\\BASES\\.SQL"},
      {"D:\\BASES\\GENERAL", 1, "D:\\BASES\\GENERAL\\LASTREAD.BBS"},
      {"D:\\BASES\\GENERAL\\", 1, "D:\\BASES\\GENERAL\\LASTREAD.BBS"},
      {"D:", 1, "D:\\LASTREAD.BBS"},
      {"D:/x/", 1, "D:/x/\\LASTREAD.BBS"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastread_file_name(c.path, c.type), c.name) << c.path;
}

// Size in bytes of one area record; it is also stored in the file's header, from which the walk
// takes it.
constexpr uint16_t kAreaLength = 400;

// A board with three users (one archived by /10), several kinds of areas.
struct Walk : ::testing::Test {
  TempDir dir;
  TestRun run;
  Walk() {
    run.drive_x = dir.path;
    std::filesystem::create_directories(dir.file("B/GEN"));
    // The directory exists without a lastread file, which the walk reports before going on; the
    // run still ends with 0.
    std::filesystem::create_directories(dir.file("B/NOFILE"));
    // With /10, Gone (50 days away) and Far (60) are archived, while Sysop and Kept stay. Gone's
    // pointer 2 falls inside both lastread files below and Far's pointer 9 beyond the end of both,
    // so one run covers overwriting and growing.
    write_file(dir.file("USER.BBS"),
               join({make_record({.name = "Sysop", .priv = 10, .lastread_ptr = 0, .days_ago = 0}, 240),
                     make_record({.name = "Kept", .lastread_ptr = 1, .days_ago = 2}, 240, 1),
                     make_record({.name = "Gone", .times = 1, .lastread_ptr = 2, .days_ago = 50}, 240, 2),
                     make_record({.name = "Far", .times = 1, .lastread_ptr = 9, .days_ago = 60}, 240, 3)}));
    // Areas 0, 1, 2 and 5 lead to a file; 3, 4 and 6 are passed over without a message. Area 6 has
    // a 1 in its low byte, so it is passed over only as long as the type is compared as a whole.
    write_file(dir.file("AREA.DAT"),
               join({make_area(kAreaLength, 1, "X:\\B\\GEN", true),        // 0: type 1
                     make_area(kAreaLength, 2, "X:\\B\\ECHOMAILAREA"),     // 1: type 2, name cut
                     make_area(kAreaLength, 1, "X:\\B\\NOFILE\\"),         // 2: missing file
                     make_area(kAreaLength, 0, "X:\\B\\GEN"),              // 3: type 0
                     make_area(kAreaLength, 1, " X:\\B\\GEN"),             // 4: begins with a blank
                     make_area(kAreaLength, 2, "X:\\B\\ECHOMAIL"),         // 5: same file as 1
                     make_area(kAreaLength, 0x0101, "X:\\B\\GEN")}));      // 6: 0x0101
    // Ten bytes are slots 0 to 4 of two bytes each. The filler is not zero, so a slot that was
    // cleared can be told from one left alone.
    write_file(dir.file("B/GEN/LASTREAD.BBS"), std::vector<uint8_t>(10, 0xAA));
    // Twelve bytes are slots 0 to 2 of four bytes each.
    write_file(dir.file("B/ECHOMAIL.SQL"), std::vector<uint8_t>(12, 0xBB));
  }
};

// What the run told from its lastread pass on.
std::vector<std::string> from_pass(const RunOutcome& out) {
  for (size_t i = 0; i < out.events.size(); ++i) {
    if (out.events[i] == "pass_started()") return {out.events.begin() + static_cast<std::ptrdiff_t>(i), out.events.end()};
  }
  return {};
}

TEST_F(Walk, ZeroesExactlyTheArchivedUsersSlots) {
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(from_pass(out), (std::vector<std::string>{"pass_started()", "lastread_missing(X:\\B\\NOFILE\\LASTREAD.BBS)",
                                                      "pass_done()"}))
      << RecordingEvents::joined(out.events);
  std::vector<uint8_t> gen(10, 0xAA);
  gen[4] = gen[5] = 0;
  gen.resize(20, 0);  // slot 9 past the end: 18-19
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), gen);
  std::vector<uint8_t> echo(12, 0xBB);
  std::fill_n(echo.begin() + 8, 4, 0);
  echo.resize(40, 0);
  EXPECT_EQ(read_file(dir.file("B/ECHOMAIL.SQL")), echo);
  EXPECT_FALSE(file_exists(dir.file("B/NOFILE/LASTREAD.BBS")));
}

TEST_F(Walk, TestModeListsUsersPerAreaAndChangesNoFile) {
  const RunOutcome out = run({"X:", "/10", "/T"});
  EXPECT_EQ(out.code, 0);
  const std::vector<std::string> users = {"lastread_preview_user(2, 2)", "lastread_preview_user(3, 9)"};
  std::vector<std::string> told = {"pass_started()", "lastread_preview(X:\\B\\GEN\\LASTREAD.BBS)"};
  told.insert(told.end(), users.begin(), users.end());
  told.push_back("lastread_preview(X:\\B\\ECHOMAIL.SQL)");
  told.insert(told.end(), users.begin(), users.end());
  told.push_back("lastread_missing(X:\\B\\NOFILE\\LASTREAD.BBS)");
  told.push_back("lastread_preview(X:\\B\\ECHOMAIL.SQL)");
  told.insert(told.end(), users.begin(), users.end());
  told.push_back("pass_done()");
  EXPECT_EQ(from_pass(out), told) << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("B/ECHOMAIL.SQL")), std::vector<uint8_t>(12, 0xBB));
}

// A dry run whose area fails in the pass leaves it to no later run: there
// is no journal to keep it in, none is written, and nothing says so.
TEST_F(Walk, TestModeLeavesAFailedAreaToNoLaterRun) {
  run.faults = {FaultRule{HostOp::Open, "GEN\\LASTREAD.BBS", 2}};
  const RunOutcome out = run({"X:", "/10", "/T"});
  EXPECT_EQ(out.code, 9) << out.console;
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"pass_started()", "lastread_unopenable(X:\\B\\GEN\\LASTREAD.BBS, "}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(RecordingEvents::named(out.events, "areas_left_for_next_run"), std::vector<std::string>{})
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(RecordingEvents::named(out.events, "journal_"), std::vector<std::string>{})
      << RecordingEvents::joined(out.events);
  EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("B/ECHOMAIL.SQL")), std::vector<uint8_t>(12, 0xBB));
}

TEST_F(Walk, ResetAllWithoutArchivingStillWalks) {
  const RunOutcome out = run({"X:", "/L"});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(RecordingEvents::named(out.events, "pass_started()").size(), 1u);
  const auto gen = read_file(dir.file("B/GEN/LASTREAD.BBS"));
  ASSERT_EQ(gen.size(), 20u);
  EXPECT_EQ(gen[0], 0xAA);  // record 0's slot
  EXPECT_EQ(gen[2], 0);
  EXPECT_EQ(gen[4], 0);
}

TEST_F(Walk, UnsupportedFormatsEndWithEight) {
  const std::vector<std::string> refusal = {"pass_started()", "area_dat_unsupported(X:\\AREA.DAT)"};
  auto bad_id = make_area(kAreaLength, 1, "X:\\B\\GEN", true);
  bad_id[3] = 'X';
  auto zero_length = make_area(kAreaLength, 1, "X:\\B\\GEN", true);
  zero_length[4] = zero_length[5] = 0;
  for (const auto& area : {bad_id, zero_length, std::vector<uint8_t>{'A', 'D', 'A', 'T', 1}, std::vector<uint8_t>{}}) {
    write_file(dir.file("AREA.DAT"), area);
    const RunOutcome out = run({"X:", "/10"});
    EXPECT_EQ(out.code, 8);
    EXPECT_EQ(from_pass(out), refusal) << RecordingEvents::joined(out.events);
    EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
    // The rotation is done by then; put the old users back for the next case.
    std::filesystem::remove(dir.file("USER.BBS"));
    std::filesystem::rename(dir.file("USER.BAK"), dir.file("USER.BBS"));
  }
}

TEST_F(Walk, ShortAndOddFilesWalkWhatIsWhole) {
  // Header shorter than one record: no area, still the closing line.
  auto header = make_area(kAreaLength, 1, "X:\\B\\GEN", true);
  header.resize(100);
  write_file(dir.file("AREA.DAT"), header);
  RunOutcome out = run({"X:", "/L"});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(from_pass(out), (std::vector<std::string>{"pass_started()", "pass_done()"})) << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));

  // A path without its NUL, or too long a name, is an area that cannot be
  // reset: the run refuses before it changes anything.
  auto area = join({make_area(1200, 1, "X:\\B\\GEN", true), make_area(1200, 1, std::string(1150, 'P'))});
  area.resize(area.size() + 30);  // a trailing part: no area
  write_file(dir.file("AREA.DAT"), area);
  const auto before = read_file(dir.file("USER.BBS"));
  out = run({"X:", "/L"});
  EXPECT_EQ(out.code, 9);
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"area_skipped(1, ", "areas_unusable(1, 2)"}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("USER.BBS")), before);

  write_file(dir.file("AREA.DAT"), make_area(kAreaLength, 2, "X:\\" + std::string(130, 'L') + "\\A", true));
  out = run({"X:", "/L"});
  EXPECT_EQ(RecordingEvents::named(out.events, "area_skipped(0, ").size(), 1u) << RecordingEvents::joined(out.events);
}

TEST_F(Walk, MissingAreaFileRefusesTheRunBeforeAnyChange) {
  std::filesystem::remove(dir.file("AREA.DAT"));
  const auto before = read_file(dir.file("USER.BBS"));
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 9);
  EXPECT_EQ(out.events, std::vector<std::string>{"area_dat_unreadable(X:\\AREA.DAT, errno " + std::to_string(ENOENT) + ")"});
  EXPECT_EQ(read_file(dir.file("USER.BBS")), before);
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  // Without a limit the run needs no lastread pass, and no AREA.DAT.
  EXPECT_EQ(run({"X:", "/S"}).code, 0);
}

// AREA.DAT is read many records at a time: an area far into a large file
// is found, and a read that stops short of the end refuses the run as an
// unreadable file does.
TEST_F(Walk, LargeAreaFileIsReadThroughOrNotAtAll) {
  std::vector<std::vector<uint8_t>> areas = {make_area(kAreaLength, 0, "", true)};
  for (int i = 1; i < 300; ++i) areas.push_back(make_area(kAreaLength, 0, "X:\\B\\GEN"));
  areas[164] = make_area(kAreaLength, 1, "X:\\B\\GEN");  // its bytes run past the first 64 KiB
  write_file(dir.file("AREA.DAT"), join(areas));
  const auto before = read_file(dir.file("USER.BBS"));
  run.faults = {FaultRule{HostOp::Read, "AREA.DAT", 2, 0, 100}};
  RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 9);
  ASSERT_FALSE(out.events.empty());
  EXPECT_EQ(out.events.back(), "area_dat_unreadable(X:\\AREA.DAT, errno " + std::to_string(EIO) + ")");
  EXPECT_EQ(read_file(dir.file("USER.BBS")), before);
  run.faults.clear();
  out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0) << out.console;
  auto slots = std::vector<uint8_t>(10, 0xAA);
  slots[4] = slots[5] = 0;  // Gone's pointer 2
  slots.resize(20, 0);      // Far's pointer 9, past the end of the file
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), slots);
}

}  // namespace
