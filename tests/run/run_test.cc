#include "run/run.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "board/run_context.h"
#include "support/board.h"
#include "support/recording_events.h"
#include "support/sweep.h"

namespace {

// Repeats a whole string, so it also serves for characters of several bytes; a count of zero or
// less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Only the first two lines of the banner, in code page 437 bytes. The small box on top has its
// corners in columns 17 and 40, and the second line has its joints in the same columns: 1 + 16
// bytes before the left one, 22 of text between them.
std::string expected_banner() {
  const std::string h = "\xCD";
  std::string b;
  b += "\n" + std::string(17, ' ') + "\xC9" + repeat(h, 22) + "\xBB";
  b += "\n\xC9" + repeat(h, 16) + "\xB9 DRAVELOK version 1.2b\xCC" + repeat(h, 16) + "\xBB";
  return b;
}

TEST(Banner, FrameAndVersionByteForByte) {
  TestRun run;
  const RunOutcome out = run({});
  const std::string head = expected_banner();
  // Stops here on short output, so that the pieces below are not cut from text that is not there.
  ASSERT_GE(out.console.size(), head.size());
  EXPECT_EQ(out.console.substr(0, head.size()), head);
  // Seven pieces, each after a line feed; lines 2 to 7 are 58 columns wide.
  std::vector<std::string> lines;
  // Starts behind the leading line feed; each round cuts up to the next one and steps over it.
  size_t at = 1;
  for (int i = 0; i < 7; ++i) {
    const size_t next = out.console.find('\n', at);
    lines.push_back(out.console.substr(at, next - at));
    at = next + 1;
  }
  // 17 spaces, a corner, 22 bars and a corner make 41.
  EXPECT_EQ(lines[0].size(), 41u);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(lines[i].size(), 58u) << i;
  // The small box closes on the third line, in the columns where it opened on the first.
  EXPECT_EQ(lines[2][17], '\xC8');
  EXPECT_EQ(lines[2][40], '\xBC');
  EXPECT_EQ(lines[3], "\xBA ORLENTA VESK User-SORT and Archive utility, OS/2+DOS   \xBA");
  EXPECT_EQ(lines[6], "\xC8" + repeat("\xCD", 56) + "\xBC");
}

TEST(Banner, Utf8LocaleShowsBoxDrawing) {
  TestRun run;
  run.console_utf8 = 1;
  const RunOutcome out = run({});
  // Each box character takes three bytes in UTF-8. Ahead of the second line's corner stand two
  // line feeds and 17 spaces (19), 22 bars (66) and two corners (6), so the text is found at byte
  // 91. It ends within the 200 bytes searched.
  EXPECT_EQ(out.console.substr(0, 200).find("╔════════════════╣ DRAVELOK version 1.2b╠"), 19u + 22 * 3 + 3 + 3);
}

TEST(Usage, NoArgumentShowsUsageAndEndsWithOne) {
  TestRun run;
  const RunOutcome out = run({});
  EXPECT_EQ(out.code, 1);
  const std::string usage =
      "  \nCommandline Syntax:\n\n"
      "      DRAVELOK [upath] [apath] [/P[outfile]] \n"
      "                [/L] [/Dnnp /Dnnp] [/nn] [/A] [/Kxyz] [/T]\n\n"
      "  upath     - Specification of directory with USER.BBS (default=current)\n"
      "  apath     - Specification of directory with AREA.DAT (default=upath)\n"
      "  /Poutfile - Print new userfile on printer [or in 'outfile']\n"
      "  /L        - Reset LastRead-values to zero (of ALL users)\n"
      "  /Dnnp     - Archive users with privilege 'p' after 'nn' days of inactivity\n"
      "  /nn       - Archive one-time users after 'nn' days of inactivity\n"
      "  /A        - Allow archiving of users with positive Netmail balance\n"
      "  /Kxyz     - Allow archiving of 'KEY'-users with keys x, y and z\n"
      "              select from 1..8 and a..x, or specify * for ALL\n"
      "  /T        - Testmode: do everything except changing user-file\n\n"
      "  --help    - Show this text (also /? and /H);  --version - show the version\n"
      "  Exit codes: 0 done; 1 usage; 2 refused, nothing done; 3-8 a step failed;\n"
      "            9 lastread pointers not all updated; 10 USER.BBS changed meanwhile\n"
      "  More in the manual: " + std::string(host_manual_pointer()) + "\n\n";
  // Linux's text stands byte for byte; Windows, which has no man, names
  // the HTML page beside the program.
  const bool windows = host_path_absolute("C:\\MAX");
  EXPECT_STREQ(host_manual_pointer(), windows ? "manual\\dravelok.1.html, beside dravelok.exe" : "man dravelok");
  ASSERT_GE(out.console.size(), usage.size());
  EXPECT_EQ(out.console.substr(out.console.size() - usage.size()), usage);
  const size_t banner_end = out.console.find("\xBC\n") + 2;
  EXPECT_EQ(out.console.size(), banner_end + usage.size()) << "nothing between banner and usage";
  // Asked for, the same text is a success.
  for (const char* ask : {"--help", "-h", "/?", "/H", "/h", "-?"}) {
    const RunOutcome help = run({ask});
    EXPECT_EQ(help.code, 0) << ask;
    EXPECT_EQ(help.console, out.console) << ask;
  }
}

TEST(ArchiveStamp, DayAlwaysHasTwoDigits) {
  // `offset` is the local zone's distance from UTC in seconds. Twelve hours behind, 11:00 on 5
  // March becomes 23:00 on the 4th, so stamp and text must both take the day from local time.
  const struct {
    int64_t now;
    int32_t offset;
    const char* stamp;
    const char* text;
  } cases[] = {
      {731329200, 0, " RMV: 05 Mar 93", "Fri Mar 05 11:00:00 1993"},        // 1993-03-05 11:00 UTC
      {731329200, -12 * 3600, " RMV: 04 Mar 93", "Thu Mar 04 23:00:00 1993"},  // a zone behind UTC
      {kTestNow, 0, " RMV: 16 Dec 26", "Wed Dec 16 12:00:00 2026"},
      {946684799, 0, " RMV: 31 Dec 99", "Fri Dec 31 23:59:59 1999"},
  };
  for (const auto& c : cases) {
    TestHost t(c.now, c.offset);
    RunContext ctx(t.host);
    build_archive_stamp(t.host, ctx.archive_stamp);
    EXPECT_STREQ(ctx.archive_stamp, c.stamp);
    // The date starts behind the six characters of " RMV: ", which leaves "05 Mar 93".
    EXPECT_STREQ(archive_stamp_date(ctx), c.stamp + 6);
    // 24 characters of text and the terminating zero.
    char text[25];
    local_time_text(t.host, c.now, text);
    EXPECT_STREQ(text, c.text);
  }
}

// A slip never runs: every argument the parser cannot use keeps its words
// and place, and the command line is refused with the board untouched.
TEST(RunSequence, AMisunderstoodArgumentIsNeverRun) {
  TempDir dir;
  UserSpec sysop{.name = "Sysop", .priv = 10, .days_ago = 0};
  UserSpec old{.name = "Old Timer", .times = 1, .days_ago = 4000};
  const auto users = join({make_record(sysop, 240), make_record(old, 240, 1)});
  lay_user_file(dir.path, users);
  using F = ArgumentFault;
  const struct {
    std::vector<std::string> args;
    std::string note;  // the refused argument's, as argument_notes records it
  } cases[] = {
      {{"X:", "/Q"}, "refused " + RecordingEvents::fact(F::UnknownOption) + " /Q"},
      {{"X:", "/D90N", "/30", "\xE2\x80\x93T"}, "refused " + RecordingEvents::fact(F::StrayArgument) + " \xE2\x80\x93T"},
      {{"X:", "/D90N", "/3O"}, "refused " + RecordingEvents::fact(F::NotDays) + " /3O"},
      {{"X:", "/D90NT"}, "refused " + RecordingEvents::fact(F::NotDays) + " /D90NT"},
      {{"X:", "/D90Q"}, "refused " + RecordingEvents::fact(F::BadPrivilege) + " /D90Q"},
      {{"X:", "/30", "/K1!"}, "refused " + RecordingEvents::fact(F::BadKey) + " /K1!"},
  };
  for (const auto& c : cases) {
    TestRun run;
    run.drive_x = dir.path;
    const RunOutcome out = run(c.args);
    EXPECT_EQ(out.code, 2) << c.args.back();
    // The argument's note alone, then the refusal as the run's last word.
    ASSERT_FALSE(out.frame.empty()) << c.args.back();
    EXPECT_EQ(RecordingEvents::named(out.frame, "argument_notes"),
              std::vector<std::string>{"argument_notes([" + c.note + "])"}) << RecordingEvents::joined(out.frame);
    EXPECT_EQ(out.frame.back(), "command_line_refused()") << RecordingEvents::joined(out.frame);
    EXPECT_EQ(out.events, std::vector<std::string>{}) << "no step ran:\n" << RecordingEvents::joined(out.events);
    EXPECT_EQ(read_file(dir.file("USER.BBS")), users);
    EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  }
  // "/Test" is test mode, as batch files have it.
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome test = run({"X:", "/30", "/Test"});
  EXPECT_EQ(test.code, 0) << test.console;
  EXPECT_EQ(RecordingEvents::named(test.frame, "dry_run_result"),
            std::vector<std::string>{"dry_run_result(kept 1 archived 1 of 2, X:\\USER.TMP, 240)"})
      << RecordingEvents::joined(test.frame);
  EXPECT_EQ(read_file(dir.file("USER.BBS")), users);
}

// A night ends with one line on standard error that says what it did,
// and a night that needs no look says nothing else there: a lastread file
// missing from a directory that exists is nothing to reset.
TEST(RunSequence, ANightEndsWithOneLineOnStandardError) {
  const auto users = join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                           make_record({.name = "Old Timer", .times = 1, .lastread_ptr = 1, .days_ago = 4000}, 240, 1),
                           make_record({.name = "Regular", .times = 40, .lastread_ptr = 2, .days_ago = 3}, 240, 2)});
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool archive_unwritable;
    int code;
    std::string night;  // what night_result records
  } cases[] = {
      {"archives one", {"X:", "/30"}, false, 0, "kept 2 archived 1 of 3 areas 2/2 other 1"},
      // /L resets every user's slots, and the line says so.
      {"resets all", {"X:", "/L"}, false, 0, "kept 3 archived 0 of 3 all areas 2/2 other 1"},
      {"archives nobody", {"X:", "/9000"}, false, 0, "kept 3 archived 0 of 3 areas 0/0 other 0"},
      {"old file in force", {"X:", "/30"}, true, 7, "kept 3 archived 0 of 3 areas 0/0 other 0"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    lay_user_file(dir.path, users);
    std::filesystem::create_directories(dir.file("MSG/ONE"));
    std::filesystem::create_directories(dir.file("MSG/TWO"));  // holds no lastread file
    write_file(dir.file("MSG/ONE/LASTREAD.BBS"), std::vector<uint8_t>(8, 0x11));
    // A netmail area, of a type the pass does not handle, is passed over.
    write_file(dir.file("AREA.DAT"), join({make_area(200, 1, "X:\\MSG\\ONE", true), make_area(200, 1, "X:\\MSG\\TWO"),
                                           make_area(200, 3, "X:\\MSG\\NET")}));
    if (c.archive_unwritable) std::filesystem::create_directories(dir.file("USER.RMV"));
    TestRun run;
    run.drive_x = dir.path;
    const RunOutcome out = run(c.args);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.console;
    ASSERT_FALSE(out.frame.empty()) << c.what;
    EXPECT_EQ(out.frame.back(), "night_result(" + c.night + ")") << c.what << "\n" << RecordingEvents::joined(out.frame);
    // A night that went through tells nothing else a sysop must read: the
    // missing lastread file is no event that speaks on standard error.
    if (c.code == 0) {
      EXPECT_EQ(std::count(out.errors.begin(), out.errors.end(), '\n'), 1) << c.what << "\n" << out.errors;
    }
    if (contains(c.night, "areas 2/2")) {
      EXPECT_EQ(RecordingEvents::named(out.events, "lastread_missing"),
                std::vector<std::string>{"lastread_missing(X:\\MSG\\TWO\\LASTREAD.BBS)"})
          << c.what << "\n" << RecordingEvents::joined(out.events);
    }
  }
  // Test mode keeps its own closing line.
  TempDir dir;
  lay_user_file(dir.path, users);
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome test = run({"X:", "/30", "/T"});
  EXPECT_EQ(RecordingEvents::named(test.frame, "night_result"), std::vector<std::string>{})
      << RecordingEvents::joined(test.frame);
  EXPECT_EQ(RecordingEvents::named(test.frame, "dry_run_result").size(), 1u) << RecordingEvents::joined(test.frame);
}

}  // namespace

namespace {

// The board's directories are opened once: a directory put in the board's
// place once the run has begun (here as it takes the lock) is not touched,
// and the run finishes on the board it began on.
TEST(BoardDirectory, SwappedAfterTheStartChangesNothing) {
  TempDir tmp;
  const std::string board = tmp.file("board");
  const auto records = sweep_users(12);
  lay_sweep_board(board, records);
  TestRun run;
  run.drive_x = board;
  bool swapped = false;
  // Swaps the directories once, at the first lock. Later locks pass through, as a second rename
  // would disturb the board the run is working on.
  run.observe = [&](HostOp op, const char*) {
    if (op != HostOp::Lock || swapped) return;
    swapped = true;
    // A directory that is already open stays the same one after a rename, so the run's descriptors
    // lead to "moved", while the old path now holds a copy with the same contents.
    std::filesystem::rename(board, tmp.file("moved"));
    std::filesystem::copy(tmp.file("moved"), board, std::filesystem::copy_options::recursive);
  };
  const RunOutcome out = run({"X:", "/D40N", "/30"});
  // Without the swap the checks below would say nothing about it.
  ASSERT_TRUE(swapped);
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(read_file(board + "/USER.BBS"), join(records)) << "the directory put in its place is untouched";
  EXPECT_FALSE(file_exists(board + "/USER.BAK"));
  // The backup holds the records from before the run, and it lies in the moved directory: the user
  // file was replaced there and not under the old path.
  EXPECT_EQ(read_file(tmp.file("moved/USER.BAK")), join(records)) << "the run finished where it began";
}

}  // namespace
