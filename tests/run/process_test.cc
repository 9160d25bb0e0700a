// Whole runs of the program as a process, on boards made by the sample-board
// generator for kTestDay, the day spawn holds every child's clock at.
// Expectations are worked out here from the board's bytes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <map>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/identity.h"
#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/host/system_host.h"
#include "support/board.h"
#include "support/spawn.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// Days from a packed date to `today`, by the standard calendar (the
// generator's dates all lie between 1980 and the day it was given).
int32_t days_since(uint16_t packed, int32_t today) {
  using namespace std::chrono;
  const year_month_day ymd{year{1980 + (packed >> 9)}, month{static_cast<unsigned>((packed >> 5) & 15)},
                           day{static_cast<unsigned>(packed & 31)}};
  return today - static_cast<int32_t>(sys_days{ymd}.time_since_epoch().count());
}

struct Limits {
  std::map<int, int> by_level;  // privilege level -> days
  int one_timer = 0;
};

struct Expected {
  std::vector<bool> archived;
  std::vector<int> protected_users;
  size_t archived_count = 0;
};

Expected expect_for(const std::vector<std::vector<uint8_t>>& records, const Limits& limits) {
  Expected e;
  const int32_t today = kTestToday;  // the day of the boards and of the children's clock
  for (size_t i = 0; i < records.size(); ++i) {
    const uint8_t* r = records[i].data();
    const int32_t days = days_since(get_u16(r + kLastCallDateOffset), today);
    const int priv = static_cast<int16_t>(get_u16(r + kPrivOffset));
    bool candidate = limits.one_timer > 0 && get_u16(r + kTimesOffset) == 1 && days > limits.one_timer;
    const auto it = limits.by_level.find(priv);
    if (it != limits.by_level.end() && days > it->second) candidate = true;
    const bool prot = get_u16(r + kNetmailCreditOffset) != get_u16(r + kNetmailDebitOffset) ||
                      (r[kFlagsOffset] & 2) != 0 || get_u32(r + kKeysOffset) != 0;
    e.archived.push_back(candidate && !prot);
    if (candidate && prot) e.protected_users.push_back(static_cast<int>(i));
    if (candidate && !prot) ++e.archived_count;
  }
  return e;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct LastreadFile {
  std::string path;
  uint32_t width;
  std::vector<uint8_t> before;
};

struct GeneratedBoard : ::testing::Test {
  TempDir tmp;
  std::string board;
  std::vector<uint8_t> original;
  std::vector<std::vector<uint8_t>> records;
  std::vector<LastreadFile> lastread;

  void make(uint32_t users, uint32_t size = 240, uint32_t areas = 8) {
    board = tmp.file("board");
    const Outcome made = spawn(MAKE_BOARD_EXE,
                               {board, "--users", std::to_string(users), "--areas", std::to_string(areas),
                                "--record-size", std::to_string(size), "--seed", "77", "--today", kTestDay},
                               tmp.path);
    ASSERT_EQ(made.code, 0) << made.out;
    original = read_file(board + "/USER.BBS");
    records = split(original, size);
    ASSERT_EQ(records.size(), users);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board)) {
      const std::string p = entry.path().string();
      if (p.ends_with("LASTREAD.BBS")) lastread.push_back({p, 2, read_file(p)});
      if (p.ends_with(".SQL")) lastread.push_back({p, 4, read_file(p)});
    }
  }
  Outcome dravelok(const std::vector<std::string>& args) { return spawn(DRAVELOK_EXE, args, board); }
};

const Limits kLimits{{{2, 90}, {-2, 30}, {1, 180}}, 60};
const std::vector<std::string> kCriteria = {"/D90N", "/D30T", "/D180L", "/60"};

// An archived record as its source looks in USER.RMV, its stamp's date
// blanked out.
std::vector<uint8_t> stamped_undated(std::vector<uint8_t> r) {
  for (int i = 36; i < 56; ++i) {
    if (r[i] == 0) r[i] = ' ';
  }
  std::memcpy(r.data() + 56, " RMV: ", 6);
  std::memset(r.data() + 62, 0, 10);
  return r;
}

TEST_F(GeneratedBoard, RealRunArchivesRotatesAndResetsSlots) {
  make(600);
  const Expected e = expect_for(records, kLimits);
  ASSERT_GT(e.archived_count, 20u);
  ASSERT_GT(e.protected_users.size(), 5u);
  const Outcome out = dravelok(kCriteria);
  ASSERT_EQ(out.code, 0) << out.out;
  const size_t kept = records.size() - e.archived_count;
  EXPECT_NE(out.out.find("\nOf input of 600 records: " + std::to_string(kept) + " re-written, " +
                         std::to_string(e.archived_count) + " archived\nNew userfile contains " +
                         std::to_string(kept) + " active users\n"),
            std::string::npos)
      << out.out;
  EXPECT_EQ(count_of(out.out, "  suppressed because of:\n"), e.protected_users.size());
  for (int i : e.protected_users) {
    // In the C locale the code page 437 bytes stay, but for those a
    // terminal would take as controls (0x80-0x9F).
    std::string name = field_text(records[i].data(), kNameOffset, kNameWidth).text;
    for (char& ch : name) {
      if (static_cast<unsigned char>(ch) >= 0x80 && static_cast<unsigned char>(ch) <= 0x9F) ch = '?';
    }
    EXPECT_NE(out.out.find("\nArchiving of (#" + std::to_string(i) + ") " + name + "  suppressed"), std::string::npos)
        << i;
  }
  EXPECT_NE(out.out.find("\nLastread pointers in all message areas updated for all archived users\n\n"),
            std::string::npos);

  EXPECT_EQ(read_file(board + "/USER.BAK"), original);
  EXPECT_FALSE(file_exists(board + "/USER.TMP"));
  auto now_bbs = split(read_file(board + "/USER.BBS"), 240);
  ASSERT_EQ(now_bbs.size(), kept);
  EXPECT_EQ(now_bbs[0], records[0]);
  std::vector<std::vector<uint8_t>> want_kept, want_gone;
  for (size_t i = 0; i < records.size(); ++i) (e.archived[i] ? want_gone : want_kept).push_back(records[i]);
  auto gone = split(read_file(board + "/USER.RMV"), 240);
  ASSERT_EQ(gone.size(), e.archived_count);
  for (auto& r : gone) {
    EXPECT_EQ(r[71], 0);
    std::memset(r.data() + 62, 0, 9);  // the date: dd Mon yy
  }
  for (auto& r : want_gone) r = stamped_undated(r);
  std::sort(now_bbs.begin(), now_bbs.end());
  std::sort(want_kept.begin(), want_kept.end());
  std::sort(gone.begin(), gone.end());
  std::sort(want_gone.begin(), want_gone.end());
  EXPECT_TRUE(now_bbs == want_kept);
  EXPECT_TRUE(gone == want_gone);

  ASSERT_GE(lastread.size(), 6u);
  for (const auto& f : lastread) {
    auto want = f.before;
    for (size_t i = 1; i < records.size(); ++i) {  // each user's slot is his record number
      if (e.archived[i]) std::fill_n(want.begin() + static_cast<long>(i * f.width), f.width, 0);
    }
    EXPECT_TRUE(read_file(f.path) == want) << f.path;
  }
}

TEST_F(GeneratedBoard, TestModeChangesNoFileAndListsTheUsers) {
  make(300);
  const Expected e = expect_for(records, kLimits);
  std::vector<std::string> args = kCriteria;
  args.push_back("/T");
  const Outcome out = dravelok(args);
  ASSERT_EQ(out.code, 0) << out.out;
  EXPECT_EQ(read_file(board + "/USER.BBS"), original);
  EXPECT_TRUE(read_file(board + "/USER.RMV").empty());
  EXPECT_FALSE(file_exists(board + "/USER.BAK"));
  EXPECT_EQ(read_file(board + "/USER.TMP").size(), (records.size() - e.archived_count) * 240);
  for (const auto& f : lastread) EXPECT_TRUE(read_file(f.path) == f.before) << f.path;
  EXPECT_EQ(count_of(out.out, "\n  ..archived user "), e.archived_count * lastread.size());
  EXPECT_EQ(count_of(out.out, " times="), records.size() - 1);
}

// Large records, more than a chunk of them and more than a flush: each read
// on its own, shared between two threads, the file flushed behind.
TEST_F(GeneratedBoard, ResetAllZeroesEverySlotButRecordZeros) {
  make(2000, 5100, 4);
  const Outcome out = dravelok({"/L"});
  ASSERT_EQ(out.code, 0) << out.out;
  EXPECT_NE(out.out.find("\nOf input of 2000 records: 2000 re-written, 0 archived"), std::string::npos);
  auto now_bbs = split(read_file(board + "/USER.BBS"), 5100);
  EXPECT_EQ(now_bbs[0], records[0]);
  std::sort(now_bbs.begin(), now_bbs.end());
  auto want = records;
  std::sort(want.begin(), want.end());
  EXPECT_TRUE(now_bbs == want) << "every user once, byte for byte";
  for (const auto& f : lastread) {
    auto slots = std::vector<uint8_t>(f.before.size(), 0);
    std::copy_n(f.before.begin(), f.width, slots.begin());
    EXPECT_TRUE(read_file(f.path) == slots) << f.path;
  }
}

TEST_F(GeneratedBoard, ListingToAFileHasOneLinePerKeptUser) {
  make(250);
  const Expected e = expect_for(records, kLimits);
  std::vector<std::string> args = kCriteria;
  args.push_back("/PLIST.TXT");
  ASSERT_EQ(dravelok(args).code, 0);
  const auto bytes = read_file(board + "/LIST.TXT");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("     ORLENTA userfile (", 0), 0u);
  EXPECT_TRUE(text.ends_with("\r\n\x12\x1B\x32\x0C"));
  // Title, blank, control line, column titles with two line feeds, users, trailer.
  EXPECT_EQ(count_of(text, "\r\n"), 2 + 1 + 2 + (records.size() - e.archived_count) + 1);
  EXPECT_EQ(count_of(text, "\n"), count_of(text, "\r\n"));
}

TEST_F(GeneratedBoard, DriveVariableReachesABoardElsewhere) {
  make(100);
  const Outcome out = spawn(DRAVELOK_EXE, {"B:", "/D90N"}, tmp.path, {"DRAVELOK_DRIVE_B=" + board});
  // The area paths are relative to the current directory, where the area
  // directories do not exist: the run refuses before it changes anything,
  // and says where it looked.
  EXPECT_EQ(out.code, 9) << out.out;
  EXPECT_NE(out.out.find(" message areas: nothing done\a\n\n"), std::string::npos) << out.out;
  EXPECT_EQ(out.out.find("\nStart reading"), std::string::npos);
  EXPECT_NE(out.err.find(tmp.path + "/MSG/"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("taken from the current directory"), std::string::npos) << out.err;
  EXPECT_EQ(read_file(board + "/USER.BBS"), original);
  EXPECT_FALSE(file_exists(board + "/USER.TMP"));
  // From inside the board the same command works.
  const Outcome inside = spawn(DRAVELOK_EXE, {"B:", "/D90N"}, board, {"DRAVELOK_DRIVE_B=" + board});
  EXPECT_EQ(inside.code, 0) << inside.out;
}

// A day's date as the run's messages show it ("05 Mar 93").
std::string stamp_date(int32_t day_number) {
  using namespace std::chrono;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const year_month_day ymd{sys_days{days{day_number}}};
  char out[16];
  std::snprintf(out, sizeof out, "%02u %s %02d", static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()) % 100);
  return out;
}

// Whole runs in the board's own directory, standard output compared byte
// for byte after the banner: drive letters before plain names, the area
// check that speaks only of failing areas, the scan before the record size
// refusal, a missing AREA.DAT, exit 9 with its reasons, and /D without a
// privilege letter.
TEST(ConsoleText, WholeRunsByteForByte) {
  TempDir tmp;
  const std::string board = tmp.file("board");
  const int32_t today = kTestToday;  // the children's clock
  const auto user = [&](UserSpec u, int32_t days_ago, uint32_t size = 240, uint32_t salt = 0) {
    auto r = make_record(u, size, salt);
    put_u16(r.data() + kLastCallDateOffset, pack_date(today - days_ago));
    return r;
  };
  std::filesystem::create_directories(board + "/SHORT");
  std::filesystem::create_directories(board + "/MSG/EMPTY");
  write_file(board + "/USER.BBS", join({user({.name = "Sysop", .priv = 10, .lastread_ptr = 0}, 0),
                                        user({.name = "Kept", .lastread_ptr = 1}, 2, 240, 1),
                                        user({.name = "Gone", .times = 1, .lastread_ptr = 2}, 100, 240, 2)}));
  // A drive before a plain name is the current directory's file once the
  // drive is dropped, as it is before a directory.
  write_file(board + "/AREA.DAT", join({make_area(200, 2, "E:ANNOUNCEMENTS", true), make_area(200, 1, "D:SHORT"),
                                        make_area(200, 1, "MSG\\EMPTY")}));
  write_file(board + "/ANNOUNCE.SQL", std::vector<uint8_t>(16, 0xBB));
  write_file(board + "/SHORT/LASTREAD.BBS", std::vector<uint8_t>(8, 0xAA));
  const std::string pristine = tmp.file("pristine");
  std::filesystem::copy(board, pristine, std::filesystem::copy_options::recursive);

  const std::string date = stamp_date(today);
  const std::string one_timers = "\nArchive one-timers after 60 days of inactivity";
  const auto add_area = [&](const std::vector<uint8_t>& area) {
    auto bytes = read_file(board + "/AREA.DAT");
    bytes.insert(bytes.end(), area.begin(), area.end());
    write_file(board + "/AREA.DAT", bytes);
  };
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> args;
    int code;
    std::string console;  // after the banner
    std::string error;    // a line standard error must hold ("" for none asked)
  } cases[] = {
      {"drive letters and a missing file in an existing directory", [] {}, {"/60"}, 0,
       one_timers + "\nStart reading 3 USER records of USER.BBS, at " + date +
           "\nSorting USER records\nCreating new userfile\nOf input of 3 records: 2 re-written, 1 archived"
           "\nNew userfile contains 2 active users\n"
           "\nUpdating lastread pointers for archived users\nCould not open MSG\\EMPTY\\LASTREAD.BBS"
           "\nLastread pointers in all message areas updated for all archived users\n\n",
       ""},
      {"a failing area among passing ones", [&] { add_area(make_area(200, 1, "MSG\\GONE")); }, {"/60"}, 9,
       one_timers + "\nCould not open MSG\\GONE\\LASTREAD.BBS"
                    "\nLastread pointers could not be updated in 1 of 4 message areas: nothing done\a\n\n",
       board + "/MSG/GONE/LASTREAD.BBS: No such file or directory"},
      {"five records of 220 bytes",
       [&] {
         write_file(board + "/USER.BBS", join({user({}, 2, 220), user({}, 2, 220, 1), user({}, 2, 220, 2),
                                               user({}, 2, 220, 3), user({}, 2, 220, 4)}));
       },
       {"/60"}, 5,
       one_timers + "\nStart reading 5 USER records of USER.BBS, at " + date +
           "\nUserfile seems to be corrupt\a\nSize=5, but only 4 records could be read\nDRAVELOK terminated!\n\n",
       "records of 220 bytes are shorter than the 240 bytes read for each"},
      {"an empty user file", [&] { write_file(board + "/USER.BBS", {}); }, {"/60"}, 5,
       one_timers + "\nStart reading 0 USER records of USER.BBS, at " + date +
           "\nUserfile seems to be corrupt\a\nSize=0, but only 1 records could be read\nDRAVELOK terminated!\n\n",
       "USER.BBS: the file is empty"},
      {"no AREA.DAT", [&] { std::filesystem::remove(board + "/AREA.DAT"); }, {"/60"}, 9,
       one_timers + "\nCould not open AREA.DAT file,\nlastread-pointers NOT updated for archived users\n\n",
       board + "/AREA.DAT: No such file or directory"},
      {"an area whose lastread name is too long", [&] { add_area(make_area(200, 1, std::string(140, 'P'))); },
       {"/60"}, 9,
       one_timers + "\nArea 3 skipped: invalid path"
                    "\nLastread pointers could not be updated in 1 of 4 message areas: nothing done\a\n\n",
       board + "/AREA.DAT: area 3: "},
      {"/D without a privilege letter", [] {}, {"/D1", "/A"}, 2,
       "\nInvalid privilege, parameter '/D1' ignored\nArchive the following categories of users:"
       "\nArchiving also allowed for users with positive Netmail balance!"
       "\nCommand line not accepted: nothing done\n\n",
       "/D1: no privilege letter"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(board);
    std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
    c.prepare();
    const auto before = read_file(board + "/USER.BBS");
    const Outcome out = spawn(DRAVELOK_EXE, c.args, board);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out;
    const size_t banner_end = out.out.find("\xBC\n");
    ASSERT_NE(banner_end, std::string::npos) << c.what;
    EXPECT_EQ(out.out.substr(banner_end + 2), c.console) << c.what;
    if (!c.error.empty()) {
      EXPECT_TRUE(contains(out.err, c.error)) << c.what << "\n" << out.err;
    }
    // Run in AREA.DAT's own directory, a relative area path needs no word
    // on where it was taken from.
    EXPECT_FALSE(contains(out.err, "taken from the current directory")) << c.what << "\n" << out.err;
    if (c.code != 0) {
      EXPECT_EQ(read_file(board + "/USER.BBS"), before) << c.what << ": nothing changed";
    }
  }
  // The first case's run reset the one archived user's slots where a
  // drive-lettered area path puts the files: in the board's directory, the
  // drive dropped.
  std::filesystem::remove_all(board);
  std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
  ASSERT_EQ(spawn(DRAVELOK_EXE, {"/60"}, board).code, 0);
  auto sql = std::vector<uint8_t>(16, 0xBB);
  std::fill_n(sql.begin() + 8, 4, 0);
  EXPECT_EQ(read_file(board + "/ANNOUNCE.SQL"), sql);
  auto bbs = std::vector<uint8_t>(8, 0xAA);
  bbs[4] = bbs[5] = 0;
  EXPECT_EQ(read_file(board + "/SHORT/LASTREAD.BBS"), bbs);
  EXPECT_FALSE(file_exists(board + "/E:ANNOUNCE.SQL"));
}

TEST(Console, LocaleDecidesBetweenBytesAndUtf8) {
  TempDir dir;
  const Outcome c = spawn(DRAVELOK_EXE, {}, dir.path);
  const Outcome utf8 = spawn(DRAVELOK_EXE, {}, dir.path, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(utf8.code, 1);
  EXPECT_EQ(c.out.substr(0, 20), "\n" + std::string(17, ' ') + "\xC9\xCD");
  EXPECT_EQ(utf8.out.substr(0, 24), "\n" + std::string(17, ' ') + "╔═");
  EXPECT_EQ(c.out.find("\xE2"), std::string::npos);
}

TEST_F(GeneratedBoard, FailureExitCodes) {
  make(50);
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no argument", [](const std::string&) {}, {}, 1, "Commandline Syntax:"},
      {"no user file", [](const std::string& b) { std::filesystem::remove(b + "/USER.BBS"); }, {"/30"}, 5,
       "\nCould not open <OLD> ORLENTA userfile - USER.BBS -\n\n"},
      // The user file is what is missing first, before any word of areas.
      {"an empty directory",
       [](const std::string& b) {
         std::filesystem::remove_all(b);
         std::filesystem::create_directory(b);
       },
       {"/D90N", "/60"}, 5,
       "\nArchive one-timers after 60 days of inactivity\nCould not open <OLD> ORLENTA userfile - USER.BBS -\n\n"},
      {"user file of short records",  // record 0 claims 200-byte records
       [](const std::string& b) {
         auto bytes = read_file(b + "/USER.BBS");
         bytes[kLengthCodeOffset] = 10;
         write_file(b + "/USER.BBS", bytes);
       },
       {"/30"}, 5, "\nUserfile seems to be corrupt\a\nSize=60, but only 59 records could be read"},
      {"new file cannot be made", [](const std::string& b) { std::filesystem::create_directory(b + "/USER.TMP"); },
       {"/30"}, 6, "\nCould not open <NEW> ORLENTA userfile - USER.TMP -\n"},
      {"archive cannot be opened", [](const std::string& b) { std::filesystem::create_directory(b + "/USER.RMV"); },
       {"/30"}, 7, "\nCould not open file with archived users: - USER.RMV -\n"},
      {"backup in the way", [](const std::string& b) { std::filesystem::create_directories(b + "/USER.BAK/x"); },
       {"/30"}, 4, "\nError renaming USER.BBS -> USER.BAK\nError renaming USER.TMP -> USER.BBS"},
      {"foreign area file", [](const std::string& b) { write_file(b + "/AREA.DAT", {'A', 'R', 'E', 'A', 0, 2}); },
       {"/30"}, 8, "\nSorry, unsupported format (version) of AREA.DAT-file!"},
      {"torn archive", [](const std::string& b) { write_file(b + "/USER.RMV", std::vector<uint8_t>(300, 1)); },
       {"/30"}, 7, "\nUSER.RMV is not a whole number of 240-byte records\a\nOld userfile still active\n\n"},
      {"torn archive, test mode", [](const std::string& b) { write_file(b + "/USER.RMV", std::vector<uint8_t>(300, 1)); },
       {"/30", "/T"}, 7, "\nUSER.RMV is not a whole number of 240-byte records\a"},
      {"no area file", [](const std::string& b) { std::filesystem::remove(b + "/AREA.DAT"); }, {"/30"}, 9,
       "\nCould not open AREA.DAT file,\nlastread-pointers NOT updated for archived users\n\n"},
      {"area directory never created",
       [](const std::string& b) {
         write_file(b + "/AREA.DAT", join({make_area(200, 1, "MSG\\GONE", true), make_area(200, 2, "NODIR\\GONE"),
                                           make_area(200, 2, "SQL\\NOFILE")}));
         std::filesystem::create_directories(b + "/SQL");
       },
       {"/30"}, 9, "\nLastread pointers could not be updated in 2 of 3 message areas: nothing done\a\n\n"},
      {"lastread file a link to a file outside",
       [](const std::string& b) {
         write_file(b + "/../outside.SQL", std::vector<uint8_t>(64, 9));
         write_file(b + "/AREA.DAT", make_area(200, 2, "SQL\\LINKED", true));
         std::filesystem::create_directories(b + "/SQL");
         std::filesystem::create_symlink(b + "/../outside.SQL", b + "/SQL/LINKED.SQL");
       },
       {"/30"}, 9, "\nCould not open SQL\\LINKED.SQL\nLastread pointers could not be updated in 1 of 1"},
      {"USER.BBS a link", [](const std::string& b) {
         std::filesystem::rename(b + "/USER.BBS", b + "/../REAL.BBS");
         std::filesystem::create_symlink(b + "/../REAL.BBS", b + "/USER.BBS");
       }, {"/30"}, 5, "\nCould not open <OLD> ORLENTA userfile - USER.BBS -\n\n"},
      {"area directory never created, test mode",
       [](const std::string& b) { write_file(b + "/AREA.DAT", make_area(200, 1, "MSG\\GONE", true)); },
       {"/30", "/T"}, 9, "\nCould not open MSG\\GONE\\LASTREAD.BBS\nLastread pointers could not be updated in 1 of 1"},
  };
  const std::string pristine = tmp.file("pristine");
  std::filesystem::copy(board, pristine, std::filesystem::copy_options::recursive);
  for (const auto& c : cases) {
    std::filesystem::remove_all(board);
    std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
    c.spoil(board);
    const auto before = read_file(board + "/USER.BBS");
    const Outcome out = dravelok(c.args);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out;
    EXPECT_NE(out.out.find(c.says), std::string::npos) << c.what << "\n" << out.out;
    if (c.code != 8) {
      EXPECT_TRUE(read_file(board + "/USER.BBS") == before) << c.what << ": old file in force";
    }
    // A run that did not go through leaves no new user file of its own
    // (where USER.TMP was in its way, that is not the run's to remove).
    if (c.code != 0 && c.code != 6) {
      EXPECT_FALSE(file_exists(board + "/USER.TMP")) << c.what;
    }
    if (file_exists(board + "/../outside.SQL")) {
      EXPECT_EQ(read_file(board + "/../outside.SQL"), std::vector<uint8_t>(64, 9)) << "written through a link";
    }
    const bool test_mode = std::find(c.args.begin(), c.args.end(), "/T") != c.args.end();
    if (c.code == 7 && !test_mode) {
      EXPECT_TRUE(read_file(board + "/USER.TMP").empty()) << c.what;
    }
    EXPECT_FALSE(file_exists(board + "/DRAVELOK.JNL")) << c.what;
    // A dry run that could not write points to the look that writes nothing.
    const bool pointed = contains(out.err, "for a look that writes nothing: dravelok-show --limits '" +
                                               std::string(c.args.empty() ? "" : c.args[0]) + "' --list");
    EXPECT_EQ(pointed, test_mode && (c.code == 6 || c.code == 9)) << c.what << "\n" << out.err;
  }
  std::filesystem::remove_all(board);
  std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
  std::filesystem::create_directory(board + "/USER.TMP");
  const Outcome unwritable = dravelok({"/D90N", "/30", "/T", "/PLIST.TXT"});
  EXPECT_EQ(unwritable.code, 6) << unwritable.out;
  EXPECT_TRUE(contains(unwritable.err, "for a look that writes nothing: dravelok-show --limits '/D90N /30' --list\n"))
      << unwritable.err;
}

// Every file of a board, byte for byte, by its path.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path().string());
  }
  return files;
}

// A /P name that is a file of the board (by name, any case, or by a second
// name) is refused before anything is read or written, in a real run and
// a dry run alike.
TEST_F(GeneratedBoard, PrintFileOfTheBoardIsRefused) {
  make(60);
  std::filesystem::copy_file(board + "/USER.BBS", board + "/USER.BAK");
  write_file(board + "/USER.RMV", std::vector<uint8_t>(records[1].begin(), records[1].end()));
  std::filesystem::create_hard_link(board + "/USER.RMV", board + "/OTHER.NAM");
  ASSERT_FALSE(lastread.empty());
  const std::string lastread_file = lastread.front().path;
  const std::string relative = lastread_file.substr(board.size() + 1);
  std::string lower = relative;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto before = snapshot(board);
  const struct {
    std::string name;
    std::string board_file;  // as standard error names it
  } cases[] = {
      {"USER.BBS", board + "/USER.BBS"},        {"USER.RMV", board + "/USER.RMV"},
      {"USER.BAK", board + "/USER.BAK"},        {"AREA.DAT", board + "/AREA.DAT"},
      {"user.rmv", board + "/USER.RMV"},        {"DRAVELOK.JNL", board + "/DRAVELOK.JNL"},
      {"dravelok.jnt", board + "/DRAVELOK.JNT"}, {"OTHER.NAM", board + "/USER.RMV"},
      {lower, lastread_file},                   {board + "/./MSG/../USER.TMP", board + "/USER.TMP"},
      {"Dravelok.Lck", board + "/DRAVELOK.LCK"},
  };
  for (const auto& c : cases) {
    for (bool dry : {false, true}) {
      std::vector<std::string> args = {"/60", "/P" + c.name};
      if (dry) args.push_back("/T");
      const Outcome out = dravelok(args);
      EXPECT_EQ(out.code, 2) << c.name;
      const std::string refusal = "\nArchive one-timers after 60 days of inactivity\nPrint file '" + c.name +
                                  "' is a file of the board, not accepted\nCommand line not accepted: nothing done\n\n";
      EXPECT_TRUE(out.out.ends_with(refusal)) << c.name << "\n" << out.out;
      EXPECT_TRUE(contains(out.err, "dravelok: " + c.board_file + ": a file of the board")) << c.name << "\n" << out.err;
      EXPECT_FALSE(contains(out.err, "nothing was changed")) << c.name;
      EXPECT_TRUE(snapshot(board) == before) << c.name << ": the board is unchanged";
    }
  }
  // A name beside them is a listing like any other.
  EXPECT_EQ(dravelok({"/60", "/PLIST.TXT", "/T"}).code, 0);
  EXPECT_TRUE(file_exists(board + "/LIST.TXT"));
}

TEST_F(GeneratedBoard, TestModeCreatesNoArchive) {
  make(60);
  const Outcome out = dravelok({"/30", "/T"});
  EXPECT_EQ(out.code, 0) << out.out;
  EXPECT_FALSE(file_exists(board + "/USER.RMV"));
  EXPECT_EQ(read_file(board + "/USER.BBS"), original);
}

// The lock file under a second name, such as an area's lastread file: the
// run would open and close it as that file, and the close ends the lock on
// the spot, with a second run then free to start. Refused, any second name.
TEST_F(GeneratedBoard, ALockFileOfTwoNamesIsRefused) {
  make(60);
  ASSERT_EQ(dravelok({"/30", "/T"}).code, 0) << "a first run makes the lock file";
  std::filesystem::create_hard_link(board + "/DRAVELOK.LCK", board + "/LOCK.OLD");
  const auto before = snapshot(board);
  const Outcome out = dravelok({"/30"});
  EXPECT_EQ(out.code, 2) << out.out << out.err;
  EXPECT_TRUE(contains(out.out, "\nCannot lock user directory ")) << out.out;
  EXPECT_TRUE(contains(out.err, "the lock file must be a regular file of one name")) << out.err;
  EXPECT_TRUE(snapshot(board) == before);
  std::filesystem::remove(board + "/LOCK.OLD");
  EXPECT_EQ(dravelok({"/30", "/T"}).code, 0);
}

TEST_F(GeneratedBoard, SecondRunAtOnceIsRefused) {
  make(60);
  // This process holds the board as a first run would, for the whole of
  // the second one.
  Outcome out;
  {
    SystemHost host;
    DirLock lock;
    ASSERT_EQ(host.lock_dir(board.c_str(), &lock), 0);
    out = dravelok({"/30", "/L"});
  }
  EXPECT_EQ(out.code, 2);
  EXPECT_TRUE(out.out.ends_with("\nUser directory . is in use by another run\a\n\n")) << out.out;
  // Standard error names the board and who holds it.
  const std::string busy = "another dravelok run or restore is working on this board (process " +
                           std::to_string(getpid()) + ")\n";
  EXPECT_EQ(out.err, "dravelok: " + board + ": " + busy);
  Outcome restore;
  {
    SystemHost host;
    DirLock lock;
    ASSERT_EQ(host.lock_dir(board.c_str(), &lock), 0);
    restore = spawn(RESTORE_EXE, {"--dir", board, "Nobody"}, tmp.path);
  }
  EXPECT_EQ(restore.code, 2);
  EXPECT_TRUE(contains(restore.err, "dravelok-restore: " + board + ": " + busy)) << restore.err;
  EXPECT_EQ(read_file(board + "/USER.BBS"), original);
  EXPECT_FALSE(file_exists(board + "/USER.TMP"));
  EXPECT_FALSE(file_exists(board + "/USER.RMV"));
  for (const auto& f : lastread) EXPECT_EQ(read_file(f.path), f.before) << f.path;
  EXPECT_EQ(dravelok({"/30"}).code, 0) << "once the first run is done";
}

TEST_F(GeneratedBoard, FullDiskEndsWithThreeAndTheOldFileInForce) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  make(700);
  const std::string mnt = tmp.file("mnt");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=240k,mode=0755") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  lay_user_file(mnt, original);  // 168000 bytes; the new file cannot fit beside it
  const Outcome out = spawn(DRAVELOK_EXE, {"/D9000N"}, mnt);
  EXPECT_EQ(out.code, 3) << out.out;
  EXPECT_NE(out.out.find("\nNew userfile - USER.TMP - incorrect length,\a"), std::string::npos);
  EXPECT_EQ(read_file(mnt + "/USER.BBS"), original);
  umount2(mnt.c_str(), MNT_DETACH);
}

// Run as root on a board that an unprivileged account owns and has laid
// traps in: nothing outside the board changes, no run hangs, and every
// user stays exactly once in USER.BBS or USER.RMV.
TEST_F(GeneratedBoard, HostileBoardAsRootTouchesNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run must take the board account's rights";
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no unprivileged account 'nobody'";
  make(80);
  ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
  const std::string pristine = tmp.file("pristine");
  std::filesystem::copy(board, pristine, std::filesystem::copy_options::recursive);
  const std::string target = tmp.file("target");  // root's, 0600
  const std::vector<uint8_t> secret = {'r', 'o', 'o', 't', ' ', 'o', 'n', 'l', 'y', '\n'};
  std::string sql_area, type1_area;
  for (const auto& f : lastread) {
    const std::string rel = f.path.substr(board.size() + 1);
    if (f.width == 4 && sql_area.empty()) sql_area = rel;
    if (f.width == 2 && type1_area.empty()) type1_area = rel;
  }
  ASSERT_FALSE(sql_area.empty());
  ASSERT_FALSE(type1_area.empty());
  auto link_to_target = [&](const std::string& name) {
    return [&, name](const std::string& b) {
      std::filesystem::remove(b + "/" + name);
      std::filesystem::create_symlink(target, b + "/" + name);
    };
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    int code;
  } cases[] = {
      {"USER.TMP a link", link_to_target("USER.TMP"), 0},
      {"USER.RMV a link", link_to_target("USER.RMV"), 7},
      {"USER.BAK a link", link_to_target("USER.BAK"), 0},
      {"listing a link", link_to_target("LIST.TXT"), 0},
      {"journal a link", link_to_target("DRAVELOK.JNL"), 2},
      {"LASTREAD.BBS a link", link_to_target(type1_area), 9},
      {".SQL a link", link_to_target(sql_area), 9},
      {"USER.BBS a link", [&](const std::string& b) {
         std::filesystem::rename(b + "/USER.BBS", b + "/REAL.BBS");
         std::filesystem::create_symlink(b + "/REAL.BBS", b + "/USER.BBS");
       }, 5},
      {"USER.TMP a hard link of USER.BBS",
       [&](const std::string& b) { std::filesystem::create_hard_link(b + "/USER.BBS", b + "/USER.TMP"); }, 0},
      {"AREA.DAT reaching a root-only .SQL outside",
       [&](const std::string& b) {
         write_file(tmp.file("ROOT.SQL"), secret);
         chmod(tmp.file("ROOT.SQL").c_str(), 0600);
         write_file(b + "/AREA.DAT", make_area(200, 2, "..\\ROOT", true));
       }, 9},
      {"FIFO as a lastread file", [&](const std::string& b) {
         std::filesystem::remove(b + "/" + type1_area);
         ASSERT_EQ(mkfifo((b + "/" + type1_area).c_str(), 0666), 0);
       }, 9},
      {"device as a lastread file", [&](const std::string& b) {
         std::filesystem::remove(b + "/" + sql_area);
         ASSERT_EQ(mknod((b + "/" + sql_area).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       }, 9},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(board);
    std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
    write_file(target, secret);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    c.plant(board);
    for (const auto& e : std::filesystem::recursive_directory_iterator(board)) {
      lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    lchown(board.c_str(), nobody->pw_uid, nobody->pw_gid);
    const Outcome out = dravelok({"/30", "/PLIST.TXT"});
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out;
    EXPECT_EQ(read_file(target), secret) << c.what;
    if (file_exists(tmp.file("ROOT.SQL"))) {
      EXPECT_EQ(read_file(tmp.file("ROOT.SQL")), secret) << c.what;
    }
    std::filesystem::remove(tmp.file("ROOT.SQL"));
    // Exactly once, over the user file in force and a real archive.
    std::string bbs_name = board + "/USER.BBS";
    if (std::filesystem::is_symlink(bbs_name)) bbs_name = board + "/REAL.BBS";
    const auto kept = split(read_file(bbs_name), 240);
    const bool real_rmv = std::filesystem::is_regular_file(std::filesystem::symlink_status(board + "/USER.RMV"));
    const auto gone = real_rmv ? split(read_file(board + "/USER.RMV"), 240) : std::vector<std::vector<uint8_t>>{};
    EXPECT_EQ(kept.size() + gone.size(), records.size()) << c.what;
    for (const auto& r : records) {
      const auto n = std::count(kept.begin(), kept.end(), r) +
                     std::count_if(gone.begin(), gone.end(), [&](const auto& g) {
                       return std::equal(g.begin(), g.begin() + 36, r.begin());
                     });
      EXPECT_EQ(n, 1) << c.what;
    }
  }
}

// A command line that is not what a run needs never starts one: help and
// version forms show text and end, refused forms end with exit 2 and leave
// the board byte for byte as it was.
TEST_F(GeneratedBoard, CommandLinesThatNeverRun) {
  make(40);
  std::filesystem::create_directories(board + "/OUT");
  const std::string pristine = tmp.file("pristine");
  std::filesystem::copy(board, pristine, std::filesystem::copy_options::recursive);
  const auto snapshot = [&] {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(board)) {
      if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    }
    return files;
  };
  const auto before = snapshot();
  const std::string usage = "\n  \nCommandline Syntax:\n";
  const std::string days = " is not a number of days from 1 to 32767 with nothing after it, not accepted";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string says;
    std::string err;  // the line on standard error, for a refusal
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"/D90N", "-h"}, 0, usage, ""},
      {{"/?"}, 0, usage, ""},
      {{"/D90N", "/Help"}, 0, usage, ""},
      {{"--version"}, 0, "\xBC\n", ""},
      {{"/local/bbs", "/D90N"}, 2, "\nParameter '/local/bbs' looks like a path or joined options, not accepted",
       "dravelok: /local/bbs: give each option as an argument of its own"},
      {{"/D90N/30/T"}, 2, "\nParameter '/D90N/30/T' looks like a path or joined options, not accepted",
       "dravelok: /D90N/30/T: "},
      {{"/D90N", "--dry-run"}, 2, "\nParameter '--dry-run' is not a known option, not accepted",
       "dravelok: --dry-run: not an option of this program"},
      {{"C:/srv/no/such/board", "/D90N"}, 2, "\nDirectory 'C:/srv/no/such/board' not found, not accepted",
       "dravelok: C:/srv/no/such/board: no such directory"},
      {{"C:" + board, "\xE2\x80\x93T", "/D90N"}, 2, "\nDirectory '\xE2\x80\x93T' not found, not accepted",
       "dravelok: \xE2\x80\x93T: no such directory"},
      {{"/D90N", "/PGONE/LIST.TXT"}, 2, "\nDirectory of '/PGONE/LIST.TXT' not found, not accepted",
       "dravelok: /PGONE/LIST.TXT: "},
      {{std::string(4001, 'd')}, 2, "' too long, not accepted", "dravelok: ddd"},
      // Slips that once ran: every one is refused now.
      {{"/D90N", "/30", "\xE2\x80\x93T"}, 2, "\nInvalid command-line option, '\xE2\x80\x93T' ignored",
       "dravelok: \xE2\x80\x93T: only the user and the area directory stand without a slash"},
      {{"/D90N", "/30", "T"}, 2, "\nInvalid command-line option, 'T' ignored", "dravelok: T: "},
      {{"/D90N", "/30", "/R"}, 2, "\nInvalid parameter '/R', ignored", "dravelok: /R: not an option of this program"},
      {{"/D90N", "/30", "/Y"}, 2, "\nInvalid parameter '/Y', ignored", "dravelok: /Y: "},
      {{"/D90N", "/3O"}, 2, "\nParameter '/3O'" + days, "dravelok: /3O: not a number of days"},
      {{"/D90N", "/30days"}, 2, "\nParameter '/30days'" + days, "dravelok: /30days: "},
      {{"/D90NT", "/30"}, 2, "\nParameter '/D90NT'" + days, "dravelok: /D90NT: "},
      {{"/D90N", "/100000"}, 2, "\nParameter '/100000'" + days, "dravelok: /100000: "},
      {{"/D90N", "/99999"}, 2, "\nParameter '/99999'" + days, "dravelok: /99999: "},
      {{"/D99999N"}, 2, "\nInvalid inactivity period, parameter '/D99999N' ignored", "dravelok: /D99999N: "},
  };
  for (const auto& c : cases) {
    const Outcome out = dravelok(c.args);
    EXPECT_EQ(out.code, c.code) << c.args[0] << "\n" << out.out;
    EXPECT_TRUE(contains(out.out, c.says)) << c.args[0] << "\n" << out.out;
    if (c.code == 2) {
      EXPECT_TRUE(out.out.ends_with("\nCommand line not accepted: nothing done\n\n")) << c.args[0];
      EXPECT_TRUE(contains(out.err, c.err)) << c.args.back() << "\n" << out.err;
    } else {
      EXPECT_FALSE(contains(out.out, "Start reading")) << c.args[0];
    }
    EXPECT_TRUE(snapshot() == before) << c.args[0] << ": the board changed";
  }
  // A /P file in a directory that exists is accepted.
  const Outcome listed = dravelok({"/D90N", "/POUT/LIST.TXT", "/T"});
  EXPECT_EQ(listed.code, 0) << listed.out;
  EXPECT_TRUE(file_exists(board + "/OUT/LIST.TXT"));
}

// Four slips that once cost data, each now refused or undone before it
// changes a byte: every file under the test's directory is the same after
// the run as before, and the run ends with its code and says why on
// standard error.
TEST_F(GeneratedBoard, SlipsThatOnceCostDataChangeNothing) {
  make(50);
  ASSERT_EQ(dravelok(kCriteria).code, 0);  // an archive to restore from
  const std::string live = board;
  const std::string copy = tmp.file("copy");
  std::filesystem::copy(live, copy, std::filesystem::copy_options::recursive);
  const std::string archived = field_text(split(read_file(copy + "/USER.RMV"), 240).at(0).data(), kNameOffset,
                                          kNameWidth).text;
  const std::string lastread_here = live + "/MSG/GENERAL/LASTREAD.BBS";
  const std::string two_boards = "dravelok: " + lastread_here +
                                 ": relative in AREA.DAT, so taken from the current directory, but AREA.DAT's "
                                 "directory has another, " + copy + "/MSG/GENERAL/LASTREAD.BBS: two boards, "
                                 "nothing done; run the program inside the board it is meant for (cd " + copy + ")";
  const std::string refused_areas = "\nLastread pointers could not be updated in 7 of 7 message areas: nothing done\a\n\n";
  const std::string torn = "USER.BBS: 11039 bytes: 45 whole records of 240 bytes and 239 bytes over";
  const std::string not_kept = "LIST.TXT: the listing of this run is not kept";
  const std::string empty_dir = "\nDirectory '' is empty, not accepted";
  const struct {
    const char* what;
    const char* program;
    std::string cwd;
    std::vector<std::string> args;
    std::function<void()> spoil;
    int code;
    std::string out;  // on standard output
    std::string err;  // on standard error
  } cases[] = {
      {"a copy's run from inside the live board", DRAVELOK_EXE, live, {"C:" + copy + "/", "/D90N"}, [] {}, 2,
       "\nCould not open MSG\\GENERAL\\LASTREAD.BBS" , two_boards},
      {"the same, a dry run", DRAVELOK_EXE, live, {"C:" + copy + "/", "/D90N", "/T"}, [] {}, 2, refused_areas,
       two_boards},
      {"the same, the closing line", DRAVELOK_EXE, live, {"C:" + copy + "/", "/L"}, [] {}, 2, refused_areas,
       two_boards},
      {"the copy's restore from inside the live board", RESTORE_EXE, live, {"--dir", "C:" + copy + "/", archived},
       [] {}, 2, refused_areas, "dravelok-restore: " + lastread_here + ": relative in AREA.DAT"},
      {"the copy's backup list from inside the live board", SHOW_EXE, live, {"--board-files", "C:" + copy + "/"},
       [] {}, 2, "", "dravelok-show: " + lastread_here + ": relative in AREA.DAT"},
      {"a torn last record", DRAVELOK_EXE, copy, {"/D90N"},
       [&] { std::filesystem::resize_file(copy + "/USER.BBS", 46 * 240 - 1); }, 5,
       "\nUserfile seems to be corrupt\a\nSize=46, but only 45 records could be read\nDRAVELOK terminated!\n\n",
       "dravelok: " + copy + "/" + torn},
      {"a torn last record, a dry run", DRAVELOK_EXE, copy, {"/D90N", "/T"}, [] {}, 5,
       "\nSize=46, but only 45 records could be read", torn},
      {"a torn last record, the show", SHOW_EXE, copy, {}, [] {}, 2, "", "not a whole number of 240-byte records"},
      {"a torn last record, the restore", RESTORE_EXE, copy, {archived}, [] {}, 5,
       "\nUSER.BBS is not a whole number of records", "dravelok-restore: " + copy + "/" + torn},
      {"a listing of a run that fails at the rotation", DRAVELOK_EXE, live, {"/D30N", "/PLIST.TXT"},
       [&] {
         write_file(live + "/LIST.TXT", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
         std::filesystem::remove(live + "/USER.BAK");
         std::filesystem::create_directories(live + "/USER.BAK/x");
       },
       4, "\nError renaming USER.BBS -> USER.BAK", "dravelok: " + live + "/LIST.TXT: the listing of this run is not kept"},
      {"an empty user directory", DRAVELOK_EXE, live, {"", "/D90N"}, [] {}, 2, empty_dir,
       "dravelok: : an empty directory argument (an unset variable?) names no directory"},
      {"an empty area directory", DRAVELOK_EXE, live, {"C:" + live, "", "/D90N"}, [] {}, 2, empty_dir,
       "dravelok: : an empty directory argument"},
  };
  for (const auto& c : cases) {
    c.spoil();
    const auto before = snapshot(tmp.path);
    const Outcome out = spawn(c.program, c.args, c.cwd);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out << out.err;
    EXPECT_TRUE(contains(out.out, c.out)) << c.what << "\n" << out.out;
    EXPECT_TRUE(contains(out.err, c.err)) << c.what << "\n" << out.err;
    EXPECT_TRUE(snapshot(tmp.path) == before) << c.what << ": a file changed";
    // The night's line counts what stands: the old file back, nobody archived.
    if (c.code == 4) {
      EXPECT_TRUE(contains(out.err, "dravelok: kept 41 and archived 0 of 41 users;")) << out.err;
    }
    if (std::string(c.program) == DRAVELOK_EXE && c.code == 2 && c.out == empty_dir) {
      EXPECT_TRUE(out.out.ends_with("\nCommand line not accepted: nothing done\n\n")) << c.what;
    }
  }
  EXPECT_FALSE(file_exists(live + "/LIST.TXT.NEW"));
  // Where only one of the two files is there, the rule of old stands: the
  // live board without its lastread files runs the copy's.
  std::filesystem::remove_all(live + "/USER.BAK");
  for (const auto& f : lastread) std::filesystem::remove(f.path);
  const Outcome moved = spawn(DRAVELOK_EXE, {"C:" + copy + "/", "/D90N", "/T"}, live);
  EXPECT_NE(moved.code, 2) << moved.out << moved.err;
  EXPECT_FALSE(contains(moved.err, "two boards")) << moved.err;
  // A run that stands puts its listing in the place of the earlier one.
  std::filesystem::resize_file(copy + "/USER.BBS", 45 * 240);
  write_file(copy + "/LIST.TXT", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
  const Outcome listed = spawn(DRAVELOK_EXE, {"/D90N", "/PLIST.TXT"}, copy);
  ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
  const auto listing = read_file(copy + "/LIST.TXT");
  ASSERT_GT(listing.size(), 100u);
  EXPECT_EQ(listing.back(), 0x0C);
  EXPECT_FALSE(file_exists(copy + "/LIST.TXT.NEW"));
}

// Whatever becomes of standard output, the run is the run: a reader that
// goes away (`| true`) changes neither what is done nor the exit code, and
// under cron (no locale) the log is UTF-8.
TEST_F(GeneratedBoard, OutputClosedOrWithoutLocale) {
  make(60);
  const Outcome cut = spawn(DRAVELOK_EXE, {"/D30N", "/30"}, board, {}, Surroundings{.closed_output = true});
  EXPECT_EQ(cut.code, 0) << cut.err;
  EXPECT_TRUE(contains(cut.err, "dravelok: standard output: cut off")) << cut.err;
  EXPECT_TRUE(file_exists(board + "/USER.BAK")) << "the run went through";
  const Outcome bare = spawn(DRAVELOK_EXE, {"/D30N", "/30", "/T"}, board, {}, Surroundings{.bare_env = true});
  EXPECT_EQ(bare.code, 0);
  EXPECT_TRUE(contains(bare.out, "\xE2\x95\x94")) << "the frame in UTF-8";
  EXPECT_FALSE(contains(bare.out, "\xC9\xCD")) << "no code page 437 bytes";
}

// The companions follow the habits of GNU programs alike: help on standard
// output with success, a one-line hint on standard error for what they do
// not understand, messages signed with their own name, and no option ever
// taken for a directory or a file.
TEST_F(GeneratedBoard, CompanionsHelpVersionAndRefusals) {
  make(20);
  const std::vector<std::pair<std::string, std::string>> programs = {
      {SHOW_EXE, "dravelok-show"}, {RESTORE_EXE, "dravelok-restore"}, {MAKE_BOARD_EXE, "dravelok-make-board"}};
  for (const auto& [exe, name] : programs) {
    for (const char* ask : {"-h", "--help"}) {
      const Outcome help = spawn(exe, {ask}, tmp.path);
      EXPECT_EQ(help.code, 0) << name << " " << ask;
      EXPECT_TRUE(help.out.starts_with("Usage: " + name)) << help.out;
      EXPECT_TRUE(help.err.empty()) << help.err;
    }
    const Outcome version = spawn(exe, {"--version"}, tmp.path);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, name + " (dravelok) " + version_text + "\n");
    const Outcome unknown = spawn(exe, {"-x", "X"}, tmp.path);
    EXPECT_EQ(unknown.code, 2) << name;
    EXPECT_EQ(unknown.err, name + ": unknown option -x; see " + name + " --help\n");
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
  }
  // The program itself: GNU's line first, then the banner exactly as the
  // usage shows it, and nothing else.
  const Outcome version = spawn(DRAVELOK_EXE, {"--version"}, tmp.path);
  const Outcome help = spawn(DRAVELOK_EXE, {"--help"}, tmp.path);
  EXPECT_EQ(version.code, 0);
  const std::string first = std::string("dravelok ") + version_text;
  ASSERT_TRUE(version.out.starts_with(first + "\n")) << version.out;
  const std::string banner = version.out.substr(first.size());
  EXPECT_TRUE(contains(banner, std::string("DRAVELOK version ") + version_text)) << banner;
  EXPECT_TRUE(help.out.starts_with(banner + "  \nCommandline Syntax:\n")) << version.out << "\n" << help.out;
  EXPECT_TRUE(version.err.empty()) << version.err;
  EXPECT_FALSE(std::filesystem::exists(tmp.file("-h"))) << "an option taken for a directory";
  EXPECT_FALSE(std::filesystem::exists(tmp.file("-x")));
  // A name nobody has: said on standard error too, by the restore itself.
  write_file(board + "/USER.RMV", {});
  const Outcome nobody = spawn(RESTORE_EXE, {"nobody"}, board);
  EXPECT_EQ(nobody.code, 2);
  EXPECT_TRUE(contains(nobody.err, "dravelok-restore: nobody: no archived user of this name")) << nobody.err;
  // A position too large for any number is named as typed.
  for (const char* far : {"18446744073709551617", "0018446744073709551617=Bob", "99999999999999999999999"}) {
    const Outcome beyond = spawn(RESTORE_EXE, {"--position", far}, board);
    EXPECT_EQ(beyond.code, 2) << far;
    const std::string digits = std::string(far).substr(std::string(far).find_first_not_of('0'));
    EXPECT_EQ(beyond.err, "dravelok-restore: --position " + digits.substr(0, digits.find('=')) +
                              ": beyond the end of USER.RMV\n")
        << far;
  }
  // A name holding eight-bit controls lists as "?" in the C locale.
  auto bytes = read_file(board + "/USER.BBS");
  const char hostile[] = "Csi\x9B""31mRed";
  std::memcpy(bytes.data() + 240, hostile, sizeof hostile);
  write_file(board + "/USER.BBS", bytes);
  const Outcome table = spawn(SHOW_EXE, {"USER.BBS"}, board);
  EXPECT_EQ(table.code, 0);
  EXPECT_TRUE(contains(table.out, "Csi?31mRed")) << table.out.substr(0, 400);
  EXPECT_FALSE(contains(table.out, "\x9B"));
  // Without a file, the USER.BBS a run in that directory would take.
  const Outcome here = spawn(SHOW_EXE, {}, board);
  EXPECT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.out, table.out);
  const Outcome none = spawn(SHOW_EXE, {}, tmp.path);
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(contains(none.err, "dravelok-show: USER.BBS: ")) << none.err;
}

// A backup script asks for the board's files: absolute paths, each once, a
// lastread file whose name differs in case found as the run finds it, a
// missing file left out with a line on standard error.
TEST_F(GeneratedBoard, BoardFilesForABackup) {
  make(20);
  ASSERT_GE(lastread.size(), 3u);
  std::vector<std::string> expected = {board + "/USER.BBS", board + "/AREA.DAT"};
  const std::string gone = lastread[1].path;
  std::filesystem::remove(gone);
  std::string lower = lastread[0].path;
  for (size_t i = lower.size() - 12; i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  std::filesystem::rename(lastread[0].path, lower);
  expected.push_back(lower);
  for (size_t i = 2; i < lastread.size(); ++i) expected.push_back(lastread[i].path);
  write_file(board + "/USER.RMV", {});
  expected.insert(expected.begin() + 1, board + "/USER.RMV");

  const Outcome lines = spawn(SHOW_EXE, {"--board-files"}, board);
  EXPECT_EQ(lines.code, 0) << lines.err;
  std::vector<std::string> listed;
  for (size_t at = 0, end; (end = lines.out.find('\n', at)) != std::string::npos; at = end + 1) {
    listed.push_back(lines.out.substr(at, end - at));
  }
  std::vector<std::string> want = expected;
  std::sort(want.begin(), want.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want) << lines.out;
  EXPECT_TRUE(contains(lines.err, "dravelok-show: USER.BAK: not there, left out\n")) << lines.err;
  const std::string gone_name = std::filesystem::path(gone).filename().string();
  EXPECT_TRUE(contains(lines.err, gone_name + ": not there, left out\n")) << lines.err;
  // The same with the directory given, NUL-separated. (AREA.DAT's relative
  // area paths are taken from the current directory, as the run takes them.)
  const Outcome nul = spawn(SHOW_EXE, {"--board-files", "-0", "C:" + board}, board);
  EXPECT_EQ(nul.code, 0) << nul.err;
  std::string expected_nul = lines.out;
  std::replace(expected_nul.begin(), expected_nul.end(), '\n', '\0');
  EXPECT_EQ(nul.out, expected_nul);
  const Outcome nowhere = spawn(SHOW_EXE, {"--board-files", "C:" + tmp.file("none")}, tmp.path);
  EXPECT_EQ(nowhere.code, 2);
  EXPECT_TRUE(nowhere.out.empty()) << nowhere.out;
  EXPECT_TRUE(contains(nowhere.err, "no such directory")) << nowhere.err;
}

// A script that restores by position and name may run again: the second
// run finds another user there and changes nothing. A user copied back by
// hand comes back a second time only when that is asked for.
TEST_F(GeneratedBoard, RestoreByPositionAndNameIsSafeToRepeat) {
  make(300);
  ASSERT_EQ(dravelok(kCriteria).code, 0);
  const auto archived = split(read_file(board + "/USER.RMV"), 240);
  ASSERT_GE(archived.size(), 3u);
  const auto name = [](const std::vector<uint8_t>& r) { return std::string(field_text(r.data(), kNameOffset, kNameWidth).text); };
  ASSERT_FALSE(cp437_equal_blind(name(archived[1]), name(archived[2])));
  const auto snapshot = [&] {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(board)) {
      if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    }
    return files;
  };
  const size_t kept = split(read_file(board + "/USER.BBS"), 240).size();
  // As a terminal types it: UTF-8, whatever the locale.
  const std::string asked = "1=" + cp437_to_utf8(name(archived[1]));
  const Outcome first = spawn(RESTORE_EXE, {"--position", asked}, board);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_EQ(split(read_file(board + "/USER.BBS"), 240).size(), kept + 1);
  const auto before = snapshot();
  const Outcome again = spawn(RESTORE_EXE, {"--position", asked}, board);
  EXPECT_EQ(again.code, 2) << again.out;
  EXPECT_TRUE(contains(again.out, "\nPosition 1 of USER.RMV holds '")) << again.out;
  EXPECT_TRUE(contains(again.err, "dravelok-restore: --position 1=")) << again.err;
  // He is back already, and the second run says where.
  const std::string back_as = " user " + std::to_string(kept) + " of USER.BBS";
  EXPECT_TRUE(contains(again.out, "' is active already:" + back_as + " is '")) << again.out;
  EXPECT_TRUE(contains(again.err, ": already active," + back_as)) << again.err;
  const Outcome by_name = spawn(RESTORE_EXE, {cp437_to_utf8(name(archived[1]))}, board);
  EXPECT_EQ(by_name.code, 2) << by_name.out;
  EXPECT_TRUE(contains(by_name.out, "' is active already:" + back_as)) << by_name.out;
  EXPECT_FALSE(contains(by_name.out, "No archived user is named")) << by_name.out;
  EXPECT_TRUE(snapshot() == before) << "the second run changed the board";
  for (const char* bad : {"1=", "x=Bob", "-1=Bob", "1:Bob"}) {
    const Outcome refused = spawn(RESTORE_EXE, {"--position", bad}, board);
    EXPECT_EQ(refused.code, 2) << bad;
    EXPECT_EQ(refused.err, std::string("dravelok-restore: ") + bad +
                               ": not a position (N or N=NAME, N a record of USER.RMV counted from 0)\n");
  }
  EXPECT_TRUE(snapshot() == before);
  // The user now at position 1, copied into USER.BBS by hand.
  auto bbs = read_file(board + "/USER.BBS");
  bbs.insert(bbs.end(), archived[2].begin(), archived[2].end());
  write_file(board + "/USER.BBS", bbs);
  const auto copied = snapshot();
  const Outcome twice = spawn(RESTORE_EXE, {"--position", "1"}, board);
  EXPECT_EQ(twice.code, 2) << twice.out;
  EXPECT_TRUE(contains(twice.out, " is user " + std::to_string(kept + 1) + " of USER.BBS already;")) << twice.out;
  EXPECT_TRUE(contains(twice.err, ": already user " + std::to_string(kept + 1) + " of USER.BBS\n")) << twice.err;
  EXPECT_TRUE(snapshot() == copied);
  const Outcome allowed = spawn(RESTORE_EXE, {"--allow-duplicate", "--position", "1"}, board);
  EXPECT_EQ(allowed.code, 0) << allowed.out << allowed.err;
  EXPECT_EQ(split(read_file(board + "/USER.BBS"), 240).size(), kept + 3);
}

// The planning view judges by the run's own rules: for each set of limits,
// what --summary --limits says a run would archive and keep is what a test
// run of dravelok with those limits reports.
TEST_F(GeneratedBoard, SummaryLimitsAgreeWithATestRun) {
  make(600);
  const std::vector<std::string> limit_sets[] = {
      {"/D90N", "/30"}, {"/D30T", "/D180L", "/60"}, {"/D40N", "/A"}, {"/D20N", "/D20W", "/K*", "/90"}};
  for (const auto& limits : limit_sets) {
    std::string text;
    for (const auto& l : limits) text += l + " ";
    const Outcome summary = spawn(SHOW_EXE, {"--summary", "--limits", text, "--format", "json", "USER.BBS"}, board);
    ASSERT_EQ(summary.code, 0) << text << summary.err;
    const auto total = nlohmann::json::parse(summary.out)["total"];
    std::vector<std::string> args = limits;
    args.push_back("/T");
    const Outcome run = dravelok(args);
    ASSERT_EQ(run.code, 0) << text;
    const uint64_t archived = total["would_archive"];
    const uint64_t kept = 600 - archived;
    EXPECT_TRUE(contains(run.out, "\nOf input of 600 records: " + std::to_string(kept) + " re-written, " +
                                      std::to_string(archived) + " archived"))
        << text;
    EXPECT_EQ(count_of(run.out, " Netmail balance ("), total["kept_netmail"].get<uint64_t>()) << text;
    EXPECT_EQ(count_of(run.out, " 'permanent'-status"), total["kept_permanent"].get<uint64_t>()) << text;
    EXPECT_EQ(count_of(run.out, " Key/Locks: "), total["kept_keys"].get<uint64_t>()) << text;
  }
  // A refused text is refused with the parser's own messages.
  const Outcome refused = spawn(SHOW_EXE, {"--summary", "--limits", "/D90N /3O", "USER.BBS"}, board);
  EXPECT_EQ(refused.code, 2);
  EXPECT_TRUE(contains(refused.out, "\nParameter '/3O' is not a number of days")) << refused.out;
  EXPECT_TRUE(contains(refused.err, "dravelok-show: /3O: ")) << refused.err;
}

// Who, not only how many: --list names the users a real run with the same
// limits archives, in USER.RMV's order, and --kept those it keeps by a
// protection, in the order the run names them.
TEST_F(GeneratedBoard, ListAndKeptNameWhomARealRunArchivesAndKeeps) {
  make(600);
  const std::string pristine = tmp.file("pristine");
  std::filesystem::copy(board, pristine, std::filesystem::copy_options::recursive);
  const auto positions = [](const std::string& csv) {
    std::vector<unsigned long> out;
    for (size_t at = csv.find("\r\n") + 2, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const size_t comma = csv.find(',', at);
      out.push_back(std::stoul(csv.substr(comma + 1, csv.find(',', comma + 1) - comma - 1)));
    }
    return out;
  };
  const std::vector<std::string> limit_sets[] = {
      {"/D90N", "/30"}, {"/D30T", "/D180L", "/60"}, {"/D40N", "/A"}, {"/D20N", "/D20W", "/K*", "/90"}};
  for (const auto& limits : limit_sets) {
    std::filesystem::remove_all(board);
    std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
    std::string text;
    for (const auto& l : limits) text += l + " ";
    const Outcome list = spawn(SHOW_EXE, {"--limits", text, "--list", "--format", "csv"}, board);
    const Outcome kept = spawn(SHOW_EXE, {"--limits", text, "--kept", "--format", "csv", "USER.BBS"}, board);
    ASSERT_EQ(list.code, 0) << text << list.err;
    ASSERT_EQ(kept.code, 0) << text << kept.err;
    const Outcome run = dravelok(limits);
    ASSERT_EQ(run.code, 0) << text << run.out;
    // USER.RMV holds the archived users in the run's order.
    const auto archived = split(read_file(board + "/USER.RMV"), 240);
    const auto listed = positions(list.out);
    ASSERT_EQ(listed.size(), archived.size()) << text;
    ASSERT_FALSE(listed.empty()) << text << ": the limits must archive someone";
    for (size_t i = 0; i < listed.size(); ++i) {
      auto in_archive = archived[i];
      std::memset(in_archive.data() + 62, 0, 10);
      EXPECT_EQ(in_archive, stamped_undated(records[listed[i]])) << text << ", archived user " << i;
    }
    // The run names each user a protection keeps: "Archiving of (#N) ...".
    std::vector<unsigned long> suppressed;
    for (size_t at = 0; (at = run.out.find("Archiving of (#", at)) != std::string::npos; ++at) {
      suppressed.push_back(std::stoul(run.out.substr(at + 15)));
    }
    EXPECT_EQ(positions(kept.out), suppressed) << text;
  }
  // Limits a run refuses, the show refuses with the run's words: the whole
  // command line is judged, a /P naming a board file included.
  for (const std::string limits : {"/D90N /PUSER.BBS", "/D90N /PMSG/GENERAL/lastread.bbs", "/D90N /X"}) {
    std::vector<std::string> args;
    for (size_t at = 0, end; at < limits.size(); at = end + 1) {
      end = std::min(limits.find(' ', at), limits.size());
      args.push_back(limits.substr(at, end - at));
    }
    args.push_back("/T");
    const Outcome run = dravelok(args);
    EXPECT_EQ(run.code, 2) << limits;
    for (const char* what : {"--list", "--kept", "--summary"}) {
      const Outcome show = spawn(SHOW_EXE, {"--limits", limits, what}, board);
      EXPECT_EQ(show.code, 2) << limits << " " << what << "\n" << show.out;
      EXPECT_TRUE(show.out.ends_with("\nLimits not accepted: nothing listed\n\n")) << show.out;
      const size_t refused_at = run.out.find("\nPrint file");
      if (refused_at != std::string::npos) {
        EXPECT_TRUE(contains(show.out, run.out.substr(refused_at, run.out.find('\n', refused_at + 1) - refused_at)))
            << show.out;
      }
    }
  }
  const Outcome unlimited = spawn(SHOW_EXE, {"--list"}, board);
  EXPECT_EQ(unlimited.code, 2);
  EXPECT_TRUE(contains(unlimited.err, "--list and --kept need --limits")) << unlimited.err;
}

// A night put back by one command: after a run, the restore of everyone
// archived today leaves USER.BBS with the users it had before the run (the
// city bytes the stamp took aside), and USER.RMV as it was.
TEST_F(GeneratedBoard, ANightPutBackByItsDate) {
  make(300);
  ASSERT_EQ(dravelok(kCriteria).code, 0);
  ASSERT_FALSE(read_file(board + "/USER.RMV").empty());
  const Outcome listed = spawn(RESTORE_EXE, {"--archived-on", "today", "--dry-run"}, board);
  EXPECT_EQ(listed.code, 0) << listed.out << listed.err;
  EXPECT_TRUE(contains(listed.out, "\nWould restore ")) << listed.out;
  const Outcome back = spawn(RESTORE_EXE, {"--archived-on", "today"}, board);
  ASSERT_EQ(back.code, 0) << back.out << back.err;
  EXPECT_TRUE(read_file(board + "/USER.RMV").empty());
  const auto masked = [](std::vector<std::vector<uint8_t>> rs) {
    for (auto& r : rs) std::fill(r.begin() + 36, r.begin() + 72, uint8_t{0});
    std::sort(rs.begin(), rs.end());
    return rs;
  };
  EXPECT_EQ(masked(split(read_file(board + "/USER.BBS"), 240)), masked(records));
  const Outcome mixed = spawn(RESTORE_EXE, {"--archived-on", "today", "Somebody"}, board);
  EXPECT_EQ(mixed.code, 2);
  EXPECT_TRUE(contains(mixed.err, "no names or positions with it")) << mixed.err;
  const Outcome bad = spawn(RESTORE_EXE, {"--archived-on", "2026-02-30"}, board);
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(contains(bad.err, "2026-02-30: not a date")) << bad.err;
}

// A board copied from a DOS disk in lower case runs like its upper-case
// twin, and stays lower case.
TEST_F(GeneratedBoard, LowerCaseBoardRunsLikeItsTwin) {
  make(120);
  const std::string twin = tmp.file("twin");
  std::filesystem::copy(board, twin, std::filesystem::copy_options::recursive);
  // Lower-case every name below the board, deepest first.
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(board)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.string().size() > b.string().size(); });
  for (const auto& p : paths) {
    std::string name = p.filename().string();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::filesystem::rename(p, p.parent_path() / name);
  }
  ASSERT_TRUE(file_exists(board + "/user.bbs"));
  const std::vector<std::string> args = {"/D90N", "/D30T", "/60", "/PLIST.TXT"};
  const Outcome lower = dravelok(args);
  const Outcome upper = spawn(DRAVELOK_EXE, args, twin);
  EXPECT_EQ(lower.code, 0) << lower.out << lower.err;
  EXPECT_EQ(lower.out, upper.out);
  EXPECT_EQ(read_file(board + "/user.bbs"), read_file(twin + "/USER.BBS"));
  EXPECT_EQ(read_file(board + "/user.rmv"), read_file(twin + "/USER.RMV"));
  EXPECT_EQ(read_file(board + "/user.bak"), original);
  for (const char* upper_name : {"/USER.BBS", "/USER.BAK", "/USER.RMV", "/USER.TMP", "/DRAVELOK.JNL"}) {
    EXPECT_FALSE(file_exists(board + upper_name)) << upper_name << " made in upper case";
  }
  for (const auto& f : lastread) {
    std::string rel = f.path.substr(board.size());
    const std::string twin_file = twin + rel;
    for (char& ch : rel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(read_file(board + rel), read_file(twin_file)) << rel;
  }
}

TEST_F(GeneratedBoard, FailuresSayWhyOnStandardError) {
  make(30);
  std::filesystem::remove(board + "/USER.BBS");
  const Outcome out = dravelok({"/30"});
  EXPECT_EQ(out.code, 5);
  // The path that was tried, whole, and where to run the program instead.
  const std::string hint = ": No such file or directory; the current directory holds no user file: run the "
                           "program inside the board's directory, or name that directory (dravelok C:/srv/bbs/ ...)\n";
  EXPECT_EQ(out.err, "dravelok: " + board + "/USER.BBS" + hint);
  const Outcome elsewhere = spawn(DRAVELOK_EXE, {"/D90N", "/T"}, "/");
  EXPECT_EQ(elsewhere.code, 5);
  EXPECT_TRUE(contains(elsewhere.err, "dravelok: /USER.BBS" + hint)) << elsewhere.err;
  // Where the directory was named, the hint has nothing to add.
  const Outcome named = spawn(DRAVELOK_EXE, {"C:" + board + "/", "/30"}, "/");
  EXPECT_EQ(named.err, "dravelok: " + board + "/USER.BBS: No such file or directory\n");
  const Outcome test = dravelok({"/30", "/T"});
  EXPECT_TRUE(test.err.starts_with("dravelok: test mode: USER.BBS, USER.RMV and the lastread files stay unchanged\n"));
}

TEST(Console, NamedUtf8LocaleThatIsNotInstalledStillGetsUtf8) {
  TempDir dir;
  const Outcome out = spawn(DRAVELOK_EXE, {}, dir.path, {"LC_ALL=", "LANG=xx_YY.UTF-8"});
  EXPECT_EQ(out.out.substr(0, 24), "\n" + std::string(17, ' ') + "╔═");
}

// Every last call lies in the past, the sysop's "just now" included: the
// board is made on the children's clock, held at kTestNow in UTC.
TEST_F(GeneratedBoard, GeneratorWritesNoLastCallAfterNow) {
  board = tmp.file("board");
  ASSERT_EQ(spawn(MAKE_BOARD_EXE, {board, "--users", "3000", "--seed", "77"}, tmp.path).code, 0);
  records = split(read_file(board + "/USER.BBS"), 240);
  ASSERT_EQ(records.size(), 3000u);
  const int64_t local = kTestNow;
  const uint32_t now = static_cast<uint32_t>(pack_dos_date(static_cast<int32_t>(local / kSecondsPerDay))) << 16 |
                       pack_dos_time(local);
  uint32_t latest = 0;
  for (const auto& r : records) {
    latest = std::max(latest, static_cast<uint32_t>(user_last_call_date(r.data())) << 16 | user_last_call_time(r.data()));
  }
  EXPECT_LE(latest, now);
}

// Every file of a board, by its path below the board.
std::map<std::string, std::vector<uint8_t>> board_files(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(dir).string()] = read_file(entry.path().string());
  }
  return files;
}

// With --today the board depends on the seed and that date alone: not on
// the clock, nor the time zone, nor the machine (the same files from every
// build, in every time zone), and "now" is that day at noon.
TEST(Generator, TodayMakesTheBoardReproducible) {
  TempDir tmp;
  const auto make = [&](const std::string& name, const std::string& seed, const std::string& tz) {
    const Outcome made = spawn(MAKE_BOARD_EXE,
                               {tmp.file(name), "--users", "200", "--areas", "9", "--seed", seed, "--today", "2026-03-29"},
                               tmp.path, {"TZ=" + tz});
    EXPECT_EQ(made.code, 0) << made.err;
    return board_files(tmp.file(name));
  };
  const auto first = make("first", "41", "UTC");
  const auto again = make("again", "41", "XYZ-14");  // fourteen hours ahead, and a day apart from UTC
  ASSERT_EQ(first.size(), 10u) << "USER.BBS, AREA.DAT and eight lastread files";
  EXPECT_TRUE(first == again) << "one seed and one date gave two boards";
  const auto other = make("other", "42", "UTC");
  EXPECT_NE(first.at("USER.BBS"), other.at("USER.BBS")) << "the seed made no difference";

  // The sysop called at noon of the day given; nobody called later.
  const auto records = split(first.at("USER.BBS"), 240);
  const int32_t day = static_cast<int32_t>(
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 29}.time_since_epoch().count());
  EXPECT_EQ(user_last_call_date(records[0].data()), pack_dos_date(day));
  EXPECT_EQ(user_last_call_time(records[0].data()), pack_dos_time(12 * 3600));
  for (const auto& r : records) EXPECT_GE(days_since(user_last_call_date(r.data()), day), 0);

  // Only whole calendar dates the packed dates can hold are taken.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-3-29", "26-03-29", "2026-03-29x", "1994-12-31",
                          "2108-01-01", "today"}) {
    const Outcome refused = spawn(MAKE_BOARD_EXE, {tmp.file("bad"), "--today", bad}, tmp.path);
    EXPECT_EQ(refused.code, 2) << bad;
    EXPECT_EQ(refused.err, "dravelok-make-board: --today takes a date from 1995-01-01 to 2107-12-31 as YYYY-MM-DD; "
                           "see dravelok-make-board --help\n") << bad;
  }
  // At either end every last call still packs into a date of its own:
  // none before 1980, none wrapped round past 2107.
  for (const char* edge : {"1995-01-01", "2107-12-31", "2024-02-29"}) {
    const std::chrono::year_month_day ymd{std::chrono::year{std::atoi(edge)},
                                          std::chrono::month{static_cast<unsigned>(std::atoi(edge + 5))},
                                          std::chrono::day{static_cast<unsigned>(std::atoi(edge + 8))}};
    const int32_t today = static_cast<int32_t>(std::chrono::sys_days{ymd}.time_since_epoch().count());
    ASSERT_EQ(spawn(MAKE_BOARD_EXE, {tmp.file(edge), "--users", "3000", "--today", edge}, tmp.path).code, 0) << edge;
    int32_t oldest = 0;
    for (const auto& r : split(read_file(tmp.file(edge) + "/USER.BBS"), 240)) {
      const int32_t days = days_since(user_last_call_date(r.data()), today);
      EXPECT_GE(days, 0) << edge;
      oldest = std::max(oldest, days);
    }
    EXPECT_GT(oldest, 5000) << edge << ": the oldest calls were not reached";
    EXPECT_LE(oldest, 5462) << edge;
  }
  EXPECT_FALSE(file_exists(tmp.file("bad")));
}

TEST_F(GeneratedBoard, GeneratorKeepsAnExistingBoardUnlessForced) {
  make(20);
  write_file(board + "/USER.RMV", records[1]);
  const std::vector<std::string> again = {board, "--users", "30", "--seed", "5"};
  const Outcome refused = spawn(MAKE_BOARD_EXE, again, tmp.path);
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(read_file(board + "/USER.BBS"), original);
  std::vector<std::string> forced = again;
  forced.push_back("--force");
  EXPECT_EQ(spawn(MAKE_BOARD_EXE, forced, tmp.path).code, 0);
  EXPECT_EQ(read_file(board + "/USER.BBS").size(), 30u * 240);
  EXPECT_FALSE(file_exists(board + "/USER.RMV")) << "an archive of the old board stays behind";
  EXPECT_EQ(spawn(MAKE_BOARD_EXE, {tmp.file("small"), "--record-size", "180"}, tmp.path).code, 2);
}

// A rehearsal on a board made for a day: DRAVELOK_TODAY holds every
// program's clock at that local time. The run is the one a clock fixed by
// the test itself gives (in-process), file for file and byte for byte,
// in time zones far on either side of UTC; the night's archive stamp
// carries the day, and the restore finds that night as "today".
TEST(FixedClock, EveryProgramRunsAsOnTheMomentItNames) {
  TempDir tmp;
  const std::string pristine = tmp.file("pristine");
  const std::string board = tmp.file("board");
  ASSERT_EQ(spawn(MAKE_BOARD_EXE,
                  {pristine, "--users", "600", "--areas", "6", "--seed", "38", "--today", "2040-03-01"}, tmp.path)
                .code,
            0);
  const auto fresh = [&] {
    std::filesystem::remove_all(board);
    std::filesystem::copy(pristine, board, std::filesystem::copy_options::recursive);
  };
  const int64_t noon = 2214216000;  // 2040-03-01 12:00:00, as seconds of local time
  const std::vector<std::string> args = {"/D90N", "/D30T", "/D180L", "/60", "/PLIST.TXT"};
  const struct {
    const char* value;
    const char* tz;
    int32_t offset;
    int64_t local;
    const char* said;
  } cases[] = {
      {"2040-03-01", "XYZ-14", 14 * 3600, noon,
       "DRAVELOK_TODAY=2040-03-01: the clock is fixed at 2040-03-01 12:00:00 local time (UTC+14:00)\n"},
      {"2040-03-01T06:30:00", "XYZ+9:30", -(9 * 3600 + 1800), noon - 5 * 3600 - 1800,
       "DRAVELOK_TODAY=2040-03-01T06:30:00: the clock is fixed at 2040-03-01 06:30:00 local time (UTC-09:30)\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> env = {std::string("DRAVELOK_TODAY=") + c.value, std::string("TZ=") + c.tz};
    fresh();
    const Outcome fixed = spawn(DRAVELOK_EXE, args, board, env);
    const auto fixed_files = board_files(board);
    const Outcome back = spawn(RESTORE_EXE, {"--dry-run", "--archived-on", "today"}, board, env);
    const Outcome summary = spawn(SHOW_EXE, {"--summary", "USER.BAK"}, board, env);

    fresh();
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(board);
    TestRun run;
    run.now = c.local - c.offset;
    run.utc_offset = c.offset;
    const RunOutcome faked = run(args);
    std::filesystem::current_path(here);

    EXPECT_EQ(fixed.code, 0) << c.value << "\n" << fixed.err;
    EXPECT_EQ(fixed.code, faked.code) << c.value;
    EXPECT_EQ(fixed.out, faked.console) << c.value;
    EXPECT_EQ(fixed.err, std::string("dravelok: ") + c.said + faked.errors) << c.value;
    EXPECT_TRUE(contains(fixed.out, "USER records of USER.BBS, at 01 Mar 40\n")) << c.value << "\n" << fixed.out;
    EXPECT_TRUE(fixed_files == board_files(board)) << c.value << ": the files differ";
    const auto archived = split(fixed_files.at("USER.RMV"), 240);
    ASSERT_GT(archived.size(), 20u) << c.value;
    for (const auto& r : archived) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 56, 15), " RMV: 01 Mar 40") << c.value;
    }
    EXPECT_EQ(back.code, 0) << c.value << "\n" << back.err;
    EXPECT_EQ(back.err.rfind(std::string("dravelok-restore: ") + c.said, 0), 0u) << back.err;
    EXPECT_EQ(count_of(back.out, "Would restore "), archived.size()) << c.value << "\n" << back.out;
    EXPECT_EQ(summary.err, std::string("dravelok-show: ") + c.said) << c.value;
  }
}

// A value that is no moment is refused by every program before it does
// anything, rather than run on the machine's clock; an empty one is none.
TEST(FixedClock, AMalformedValueIsRefusedByEveryProgram) {
  TempDir tmp;
  const std::string board = tmp.file("board");
  ASSERT_EQ(spawn(MAKE_BOARD_EXE, {board, "--users", "50", "--seed", "38", "--today", "2040-03-01"}, tmp.path).code, 0);
  const auto before = board_files(board);
  const struct {
    const char* program;
    const char* name;
    std::vector<std::string> args;
  } programs[] = {
      {DRAVELOK_EXE, "dravelok", {"/D90N", "/60"}},
      {SHOW_EXE, "dravelok-show", {"--summary"}},
      {RESTORE_EXE, "dravelok-restore", {"--archived-on", "today"}},
      {MAKE_BOARD_EXE, "dravelok-make-board", {tmp.file("new")}},
      {MAKE_BOARD_EXE, "dravelok-make-board", {tmp.file("new"), "--today", "2040-03-01"}},
  };
  for (const auto& p : programs) {
    for (const std::string value : {"2040-02-30", "1.3.2040", "2040-03-01 12:00"}) {
      const Outcome refused = spawn(p.program, p.args, board, {"DRAVELOK_TODAY=" + value});
      EXPECT_EQ(refused.code, 2) << p.name << " " << value;
      EXPECT_EQ(refused.out, "") << p.name << " " << value;
      EXPECT_EQ(refused.err.rfind(std::string(p.name) + ": DRAVELOK_TODAY: '" + value + "' is ", 0), 0u)
          << p.name << " " << value << "\n" << refused.err;
      EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
  }
  EXPECT_TRUE(board_files(board) == before) << "a refused program changed the board";
  EXPECT_FALSE(file_exists(tmp.file("new"))) << "a refused generator made a board";
  for (const auto& p : programs) {
    const Outcome ran = spawn(p.program, p.args, board, {"DRAVELOK_TODAY="});
    EXPECT_FALSE(contains(ran.err, "DRAVELOK_TODAY")) << p.name << "\n" << ran.err;
    std::filesystem::remove_all(tmp.file("new"));
  }
}

}  // namespace
