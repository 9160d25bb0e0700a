/*
 * Tests the command line from the arguments to the text a user sees. Most cases go through parse,
 * which runs the real parser and presenter on a test host and returns the console text, the
 * settings, the error text and the notes. The tables compare whole texts, so an extra, lost or
 * reordered message fails a row. Digit reading and the help and version wishes are tested by
 * direct calls.
 */
#include "board/options.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

// Holds copies of all that one parse left behind, so a test can look at them after the host is
// gone.
struct Parsed {
  std::string console;
  RunSettings settings;
  std::string errors;
  CommandLineNotes said;
};

// Puts the program name in front, since the parser takes a list laid out like argv. The notes are
// printed before the summary, and the expected texts below rely on that order.
Parsed parse(std::vector<const char*> args) {
  TestHost t;
  std::string errors;
  // The host writes into this local string, which is copied into the result before the function
  // ends.
  t.host.errors = &errors;
  RunSettings settings;
  CommandLineNotes said;
  args.insert(args.begin(), "dravelok");
  parse_options(t.host, static_cast<int>(args.size()), args.data(), &settings, &said);
  t.presenter->argument_notes(said);
  t.presenter->criteria_summary(settings, said);
  return {t.console, settings, errors, said};
}

// Reading stops at the first character that is no digit or at the maximum, whichever comes first:
// "123456" with 5 gives 12345, and "42" with 1 gives 4. No digits at all give value 0 with count
// 0, so only the count tells "N" from a real zero.
TEST(ParseDigits, ReadsAtMostTheGivenDigits) {
  const struct {
    const char* text;
    int max;
    int32_t value;
    int count;
  } cases[] = {
      {"30N", 5, 30, 2}, {"N", 5, 0, 0}, {"", 5, 0, 0}, {"123456", 5, 12345, 5},
      {"99999", 5, 99999, 5}, {"007x", 5, 7, 3}, {"42", 1, 4, 1},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a call that leaves the count unwritten fails even where
    // 0 is expected.
    int count = -1;
    EXPECT_EQ(parse_digits(c.text, c.max, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// Each row gives the full console text: messages in argument order, then the summary. The summary
// goes by level, not by argument, so Twit stands before Normal although /D30N came first, and
// names are set flush right to twelve characters. A single /D with a bad period brings no heading,
// while two of them do, though neither sets a limit. A plain word in third place, such as dir3, is
// no directory but an invalid option.
TEST(ParseOptions, MessagesAndSummaryForEachCase) {
  const std::string days = " is not a number of days from 1 to 32767 with nothing after it, not accepted";
  const struct {
    std::vector<const char*> args;
    std::string console;
    bool refused;  // an argument misunderstood: the run must not go on
  } cases[] = {
      {{"/D30N", "/D60T", "/90", "/A", "/Kab"},
       "\nArchive the following categories of users:"
       "\n        Twit users after 60 days of inactivity"
       "\n      Normal users after 30 days of inactivity"
       "\nArchive one-timers after 90 days of inactivity"
       "\nArchiving also allowed for users with positive Netmail balance!"
       "\nArchiving also allowed for users with key/lock-values: ab", false},
      {{"/d30n"}, "\nArchive the following categories of users:\n      Normal users after 30 days of inactivity", false},
      {{"-D30N"}, "\nArchive the following categories of users:\n      Normal users after 30 days of inactivity", false},
      {{"/D5a"}, "\nArchive the following categories of users:\nAssist-Sysop users after 5 days of inactivity", false},
      // An unknown letter still counts in the tally: the heading stands alone.
      {{"/D30"}, "\nInvalid privilege, parameter '/D30' ignored\nArchive the following categories of users:", true},
      {{"/D30X"}, "\nInvalid privilege, parameter '/D30X' ignored\nArchive the following categories of users:", true},
      {{"/D1", "/A"},
       "\nInvalid privilege, parameter '/D1' ignored\nArchive the following categories of users:"
       "\nArchiving also allowed for users with positive Netmail balance!", true},
      {{"/D90NT"}, "\nParameter '/D90NT'" + days, true},
      // Numbers are read whole: six digits are no period, however they start.
      {{"/D123456N"}, "\nInvalid inactivity period, parameter '/D123456N' ignored", true},
      {{"/DN", "/A", "/K1"},
       "\nInvalid inactivity period, parameter '/DN' ignored"
       "\nArchiving also allowed for users with positive Netmail balance!"
       "\nArchiving also allowed for users with key/lock-values: 1", true},
      {{"/D0N", "/D"},
       "\nInvalid inactivity period, parameter '/D0N' ignored"
       "\nInvalid inactivity period, parameter '/D' ignored"
       "\nArchive the following categories of users:", true},
      // Periods beyond 16 bits are refused rather than wrapped.
      {{"/D40000N"}, "\nInvalid inactivity period, parameter '/D40000N' ignored", true},
      {{"/30"}, "\nArchive one-timers after 30 days of inactivity", false},
      {{"/32767"}, "\nArchive one-timers after 32767 days of inactivity", false},
      {{"/30x"}, "\nParameter '/30x'" + days, true},
      {{"/3O"}, "\nParameter '/3O'" + days, true},
      {{"/30days"}, "\nParameter '/30days'" + days, true},
      {{"/0", "/A"}, "\nParameter '/0'" + days, true},
      {{"/99999"}, "\nParameter '/99999'" + days, true},
      {{"/100000"}, "\nParameter '/100000'" + days, true},
      // No criteria: the allowances are not shown.
      {{"/A", "/K*"}, "", false},
      {{"/90", "/K*"},
       "\nArchive one-timers after 90 days of inactivity"
       "\nArchiving also allowed for users with key/lock-values: 12345678abcdefghijklmnopqrstuvwx", false},
      {{"/90", "/K1aB!09"},
       "\nInvalid key/lock value '!' ignored\nInvalid key/lock value '0' ignored\nInvalid key/lock value '9' ignored"
       "\nArchive one-timers after 90 days of inactivity"
       "\nArchiving also allowed for users with key/lock-values: 1ab", true},
      {{"/90", "/Kab", "/K4"},
       "\nArchive one-timers after 90 days of inactivity\nArchiving also allowed for users with key/lock-values: 4", false},
      {{"/"}, "\nInvalid parameter '/', ignored", true},
      {{"-"}, "\nInvalid parameter '-', ignored", true},
      {{"/Q7"}, "\nInvalid parameter '/Q7', ignored", true},
      {{"/R"}, "\nInvalid parameter '/R', ignored", true},
      // What follows the letter of /A, /L, /S and /T is as it always was.
      {{"/Sanything", "/Test", "/Later", "/All"}, "", false},
      {{"/T", "/L", "dir3"}, "\nInvalid command-line option, 'dir3' ignored", true},
      {{"/D90N", "/30", "\xE2\x80\x93T"}, "\nInvalid command-line option, '\xE2\x80\x93T' ignored"
       "\nArchive the following categories of users:\n      Normal users after 90 days of inactivity"
       "\nArchive one-timers after 30 days of inactivity", true},
  };
  // Text and refusal are checked apart, because a row can print a summary and still be refused.
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    std::string joined;
    // Joins the arguments only to name the failing row.
    for (const char* a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(p.console, c.console) << joined;
    EXPECT_EQ(p.settings.refused, c.refused) << joined;
  }
}

// A later value wins, as batch files that append an override expect, and
// standard error says what it replaced; the same value again says nothing.
TEST(ParseOptions, AReplacedValueIsSaid) {
  // Values are compared by meaning, not by spelling: /Kab and /Kba are the same set, /D90N and
  // /d90n the same limit, and neither pair is reported. Limits are kept apart by level, so /D30T
  // between two Normal limits does not matter. A bare /P leaves the earlier file name in place, so
  // /PB.TXT is said to replace /PA.TXT. With three values, each message names the one just before
  // it.
  const struct {
    std::vector<const char*> args;
    std::string errors;
  } cases[] = {
      {{"/60", "/5"}, "dravelok: /5 replaces /60 (the one-timer limit)\n"},
      {{"/D90N", "/D30T", "/D9N"}, "dravelok: /D9N replaces /D90N (the limit of Normal users)\n"},
      {{"/PA.TXT", "/P", "/PB.TXT"}, "dravelok: /PB.TXT replaces /PA.TXT (the print file)\n"},
      {{"/Kab", "/K4"}, "dravelok: /K4 replaces /Kab (the keys allowed)\n"},
      {{"/60", "/30", "/5"},
       "dravelok: /30 replaces /60 (the one-timer limit)\ndravelok: /5 replaces /30 (the one-timer limit)\n"},
      {{"/60", "/60", "/D90N", "/d90n", "/PA.TXT", "/PA.TXT", "/Kab", "/Kba"}, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.errors, c.errors) << c.args.back();
    // Replacing a value is reported but never stops the run.
    EXPECT_FALSE(p.settings.refused) << c.args.back();
  }
  // The messages alone would not show which value was kept, so the settings are checked as well.
  EXPECT_EQ(parse({"/60", "/5"}).settings.one_timer_days, 5);
  EXPECT_EQ(level_limit(parse({"/D90N", "/D9N"}).settings, 2), 9);
}

TEST(ParseOptions, SettingsFromArguments) {
  Parsed p = parse({"/D30N", "/D60t", "/90", "/A", "/K1x", "/L", "/T"});
  // The expected tally is 3 for two /D options, both here with /90 beside them and at the end of
  // the test, where both name the same level.
  EXPECT_EQ(p.said.d_tally, 3);
  // Walks every level that can have a limit, so one stored at the wrong level shows up too. Only
  // -2 (T) and 2 (N) may hold a value; the others must be empty rather than zero.
  for (int level = kLowestLimitedLevel; level <= kHighestLimitedLevel; ++level) {
    const std::optional<int16_t> want = level == -2 ? 60 : level == 2 ? 30 : std::optional<int16_t>();
    EXPECT_EQ(level_limit(p.settings, level), want) << level;
  }
  EXPECT_EQ(p.settings.one_timer_days, 90);
  EXPECT_TRUE(p.settings.allow_netmail_balance);
  // In key_characters '1' is character 0 and 'x' is character 31, so the set has just its lowest
  // and highest bits.
  EXPECT_EQ(p.settings.allowed_keys.bits, 0x80000001u);
  EXPECT_TRUE(p.settings.reset_all_lastread);
  EXPECT_TRUE(p.settings.test_mode);
  EXPECT_FALSE(p.settings.print_listing);
  // The print file has its default name even when no listing was asked for.
  EXPECT_EQ(p.settings.print_file, "PRN");

  p = parse({"/D30N", "/D45n"});
  EXPECT_EQ(level_limit(p.settings, 2), 45);
  EXPECT_EQ(p.said.d_tally, 3);
}

// A directory as first argument serves as both user and area directory, and a second one replaces
// only the area directory. After an option in first place, a directory sets the area directory
// alone and the user directory stays empty. Both directories are created first, since a missing
// one is refused.
TEST(ParseOptions, PrintFileAndDirectories) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.file("BBS"));
  std::filesystem::create_directories(tmp.file("AREAS"));
  const std::string bbs = on_drive_c(tmp.file("BBS"));
  // Given with its closing backslash, while bbs has none: the settings must end in exactly one
  // either way.
  const std::string areas = on_drive_c(tmp.file("AREAS")) + "\\";
  const std::string long_name(30, 'n');
  const struct {
    std::vector<std::string> args;
    std::string user_dir;
    std::string area_dir;
    bool print_listing;
    std::string print_file;
  } cases[] = {
      {{"/P"}, "", "", true, "PRN"},
      {{"/pLIST.TXT"}, "", "", 1, "LIST.TXT"},
      {{"/P" + long_name}, "", "", 1, long_name},  // used whole
      {{"/PA.TXT", "/P"}, "", "", 1, "A.TXT"},
      {{"/P" + bbs + "/LIST.TXT"}, "", "", 1, bbs + "/LIST.TXT"},
      {{bbs}, bbs + "\\", bbs + "\\", 0, "PRN"},
      {{bbs, areas}, bbs + "\\", areas, 0, "PRN"},
      {{"/T", areas}, "", areas, 0, "PRN"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args;
    // The pointers borrow from the strings in the row, which outlive the call to parse.
    for (const auto& a : c.args) args.push_back(a.c_str());
    const Parsed p = parse(args);
    EXPECT_FALSE(p.settings.refused) << c.args[0] << p.console;
    EXPECT_EQ(p.settings.user_dir, c.user_dir) << c.args[0];
    EXPECT_EQ(p.settings.area_dir, c.area_dir) << c.args[0];
    EXPECT_EQ(p.settings.print_listing, c.print_listing) << c.args[0];
    EXPECT_EQ(p.settings.print_file, c.print_file) << c.args[0];
  }
}

// Arguments that would make a run do what was not meant are refused, each
// with its message where it stands; the other messages keep their words.
TEST(ParseOptions, RefusedArguments) {
  TempDir tmp;
  const std::string here = on_drive_c(tmp.path);
  // One argument of 4001 characters is refused as too long. The /K and /P rows with 3999
  // characters reach the same 4001 through their two leading ones.
  const std::string too_long(4001, 'd');
  // An option letter followed by more text can be valid, as /Later is, so the further slash is
  // what gets /local/bbs refused instead of being read as /L. A refused argument sets nothing:
  // /D90N/30/T leaves no summary. Later arguments are still parsed, which is why /D90N after a
  // refused one appears in the summary.
  const struct {
    std::vector<std::string> args;
    std::string console;
  } cases[] = {
      {{"/local/bbs", "/D90N"},
       "\nParameter '/local/bbs' looks like a path or joined options, not accepted"
       "\nArchive the following categories of users:\n      Normal users after 90 days of inactivity"},
      {{"/D90N/30/T"}, "\nParameter '/D90N/30/T' looks like a path or joined options, not accepted"},
      {{"-T\\x"}, "\nParameter '-T\\x' looks like a path or joined options, not accepted"},
      {{"/Q", "--dry-run"},
       "\nInvalid parameter '/Q', ignored\nParameter '--dry-run' is not a known option, not accepted"},
      {{"/P" + here + "/gone/LIST.TXT"}, "\nDirectory of '/P" + here + "/gone/LIST.TXT' not found, not accepted"},
      {{here + "/gone"}, "\nDirectory '" + here + "/gone' not found, not accepted"},
      {{here, "\xE2\x80\x93T"}, "\nDirectory '\xE2\x80\x93T' not found, not accepted"},
      {{too_long}, "\nParameter '" + too_long + "' too long, not accepted"},
      {{"/P" + too_long}, "\nParameter '/P" + too_long + "' too long, not accepted"},
      // Every argument is counted whole, the option's letters included.
      {{"/K" + std::string(3999, '1')}, "\nParameter '/K" + std::string(3999, '1') + "' too long, not accepted"},
      {{"/P" + std::string(3999, 'n')}, "\nParameter '/P" + std::string(3999, 'n') + "' too long, not accepted"},
      // A script's unset variable would be the root directory.
      {{"", "/D90N"}, "\nDirectory '' is empty, not accepted"
                      "\nArchive the following categories of users:\n      Normal users after 90 days of inactivity"},
      {{here, ""}, "\nDirectory '' is empty, not accepted"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args;
    for (const auto& a : c.args) args.push_back(a.c_str());
    const Parsed p = parse(args);
    EXPECT_TRUE(p.settings.refused) << c.args[0];
    EXPECT_EQ(p.console, c.console) << c.args[0];
  }
}

// A wish counts wherever it stands among the arguments, and in -Help --version the first one wins.
// Letter case does not matter, but the word must match whole: --helpme is no wish and gives Run.
TEST(ParseOptions, HelpAndVersionWishes) {
  const struct {
    std::vector<const char*> args;
    CommandWish wish;
  } cases[] = {
      {{"--help"}, CommandWish::Help},   {{"/D90N", "-h"}, CommandWish::Help},  {{"/?"}, CommandWish::Help},
      {{"/H"}, CommandWish::Help},       {{"-Help", "--version"}, CommandWish::Help},
      {{"--version"}, CommandWish::Version}, {{"/D90N", "/T"}, CommandWish::Run}, {{"--helpme"}, CommandWish::Run},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    // The row is const, so a copy takes the program name that command_wish expects in first place.
    args.insert(args.begin(), "dravelok");
    EXPECT_EQ(command_wish(static_cast<int>(args.size()), args.data()), c.wish) << c.args[0];
  }
}

}  // namespace
