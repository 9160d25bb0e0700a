#include "lastread/area_walk.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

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

constexpr uint16_t kAreaLength = 400;

// A board with three users (one archived by /10), several kinds of areas.
struct Walk : ::testing::Test {
  TempDir dir;
  TestRun run;
  Walk() {
    run.drive_x = dir.path;
    std::filesystem::create_directories(dir.file("B/GEN"));
    std::filesystem::create_directories(dir.file("B/NOFILE"));
    write_file(dir.file("USER.BBS"),
               join({make_record({.name = "Sysop", .priv = 10, .lastread_ptr = 0, .days_ago = 0}, 240),
                     make_record({.name = "Kept", .lastread_ptr = 1, .days_ago = 2}, 240, 1),
                     make_record({.name = "Gone", .times = 1, .lastread_ptr = 2, .days_ago = 50}, 240, 2),
                     make_record({.name = "Far", .times = 1, .lastread_ptr = 9, .days_ago = 60}, 240, 3)}));
    write_file(dir.file("AREA.DAT"),
               join({make_area(kAreaLength, 1, "X:\\B\\GEN", true),        // 0: type 1
                     make_area(kAreaLength, 2, "X:\\B\\ECHOMAILAREA"),     // 1: type 2, name cut
                     make_area(kAreaLength, 1, "X:\\B\\NOFILE\\"),         // 2: missing file
                     make_area(kAreaLength, 0, "X:\\B\\GEN"),              // 3: type 0
                     make_area(kAreaLength, 1, " X:\\B\\GEN"),             // 4: begins with a blank
                     make_area(kAreaLength, 2, "X:\\B\\ECHOMAIL"),         // 5: same file as 1
                     make_area(kAreaLength, 0x0101, "X:\\B\\GEN")}));      // 6: 0x0101
    write_file(dir.file("B/GEN/LASTREAD.BBS"), std::vector<uint8_t>(10, 0xAA));
    write_file(dir.file("B/ECHOMAIL.SQL"), std::vector<uint8_t>(12, 0xBB));
  }
};

TEST_F(Walk, ZeroesExactlyTheArchivedUsersSlots) {
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(contains(out.console, "\nUpdating lastread pointers for archived users"
                                    "\nCould not open X:\\B\\NOFILE\\LASTREAD.BBS"
                                    "\nLastread pointers in all message areas updated for all archived users\n\n"))
      << out.console;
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
  const std::string users = "\n  ..archived user 2, lastread-pointer 2\n  ..archived user 3, lastread-pointer 9";
  EXPECT_TRUE(contains(out.console, "\nUpdating lastread pointers for archived users"
                                    "\n  X:\\B\\GEN\\LASTREAD.BBS" + users +
                                    "\n  X:\\B\\ECHOMAIL.SQL" + users +
                                    "\nCould not open X:\\B\\NOFILE\\LASTREAD.BBS"
                                    "\n  X:\\B\\ECHOMAIL.SQL" + users +
                                    "\nLastread pointers in all message areas updated for all archived users\n\n"))
      << out.console;
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("B/ECHOMAIL.SQL")), std::vector<uint8_t>(12, 0xBB));
}

// A dry run whose area fails in the pass leaves it to no later run: there
// is no journal to keep it in, none is written, and nothing says so.
TEST_F(Walk, TestModeLeavesAFailedAreaToNoLaterRun) {
  run.faults = {FaultRule{HostOp::Open, "GEN\\LASTREAD.BBS", 2}};
  const RunOutcome out = run({"X:", "/10", "/T"});
  EXPECT_EQ(out.code, 9) << out.console;
  EXPECT_TRUE(contains(out.console, "\nUpdating lastread pointers for archived users"
                                    "\nCould not open X:\\B\\GEN\\LASTREAD.BBS"))
      << out.console;
  EXPECT_FALSE(contains(out.console, "DRAVELOK.JNL")) << out.console;
  EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("B/ECHOMAIL.SQL")), std::vector<uint8_t>(12, 0xBB));
}

TEST_F(Walk, ResetAllWithoutArchivingStillWalks) {
  const RunOutcome out = run({"X:", "/L"});
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(contains(out.console, "\nUpdating lastread pointers for archived users"));
  const auto gen = read_file(dir.file("B/GEN/LASTREAD.BBS"));
  ASSERT_EQ(gen.size(), 20u);
  EXPECT_EQ(gen[0], 0xAA);  // record 0's slot
  EXPECT_EQ(gen[2], 0);
  EXPECT_EQ(gen[4], 0);
}

TEST_F(Walk, UnsupportedFormatsEndWithEight) {
  const std::string refusal =
      "\nUpdating lastread pointers for archived users"
      "\nSorry, unsupported format (version) of AREA.DAT-file!\nDRAVELOK 1.2b works only for ORLENTA VESK 2.00!";
  auto bad_id = make_area(kAreaLength, 1, "X:\\B\\GEN", true);
  bad_id[3] = 'X';
  auto zero_length = make_area(kAreaLength, 1, "X:\\B\\GEN", true);
  zero_length[4] = zero_length[5] = 0;
  for (const auto& area : {bad_id, zero_length, std::vector<uint8_t>{'A', 'D', 'A', 'T', 1}, std::vector<uint8_t>{}}) {
    write_file(dir.file("AREA.DAT"), area);
    const RunOutcome out = run({"X:", "/10"});
    EXPECT_EQ(out.code, 8);
    EXPECT_EQ(out.console.substr(out.console.size() - refusal.size()), refusal);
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
  EXPECT_TRUE(contains(out.console, "\nUpdating lastread pointers for archived users"
                                    "\nLastread pointers in all message areas updated for all archived users\n\n"));
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));

  // A path without its NUL, or too long a name, is an area that cannot be
  // reset: the run refuses before it changes anything.
  auto area = join({make_area(1200, 1, "X:\\B\\GEN", true), make_area(1200, 1, std::string(1150, 'P'))});
  area.resize(area.size() + 30);  // a trailing part: no area
  write_file(dir.file("AREA.DAT"), area);
  const auto before = read_file(dir.file("USER.BBS"));
  out = run({"X:", "/L"});
  EXPECT_EQ(out.code, 9);
  EXPECT_TRUE(contains(out.console, "\nArea 1 skipped: invalid path\nLastread pointers could not be updated in 1 of 2 "
                                    "message areas: nothing done\a\n\n")) << out.console;
  EXPECT_EQ(read_file(dir.file("B/GEN/LASTREAD.BBS")), std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(read_file(dir.file("USER.BBS")), before);

  write_file(dir.file("AREA.DAT"), make_area(kAreaLength, 2, "X:\\" + std::string(130, 'L') + "\\A", true));
  out = run({"X:", "/L"});
  EXPECT_TRUE(contains(out.console, "\nArea 0 skipped: invalid path")) << out.console;
}

TEST_F(Walk, MissingAreaFileRefusesTheRunBeforeAnyChange) {
  std::filesystem::remove(dir.file("AREA.DAT"));
  const auto before = read_file(dir.file("USER.BBS"));
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 9);
  EXPECT_TRUE(out.console.ends_with("\nCould not open X:\\AREA.DAT file,\nlastread-pointers NOT updated for archived "
                                    "users\n\n"))
      << out.console;
  EXPECT_TRUE(out.errors.starts_with("dravelok: " + dir.path)) << "the absolute path: " << out.errors;
  EXPECT_TRUE(contains(out.errors, "AREA.DAT: No such file or directory\n")) << out.errors;
  EXPECT_FALSE(contains(out.console, "Start reading"));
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
  EXPECT_TRUE(out.console.ends_with("\nCould not open X:\\AREA.DAT file,\nlastread-pointers NOT updated for archived "
                                    "users\n\n"))
      << out.console;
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
