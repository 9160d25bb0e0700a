#include "run/run.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "board/run_context.h"
#include "support/board.h"
#include "support/sweep.h"

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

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
  ASSERT_GE(out.console.size(), head.size());
  EXPECT_EQ(out.console.substr(0, head.size()), head);
  // Seven pieces, each after a line feed; lines 2 to 7 are 58 columns wide.
  std::vector<std::string> lines;
  size_t at = 1;
  for (int i = 0; i < 7; ++i) {
    const size_t next = out.console.find('\n', at);
    lines.push_back(out.console.substr(at, next - at));
    at = next + 1;
  }
  EXPECT_EQ(lines[0].size(), 41u);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(lines[i].size(), 58u) << i;
  EXPECT_EQ(lines[2][17], '\xC8');
  EXPECT_EQ(lines[2][40], '\xBC');
  EXPECT_EQ(lines[3], "\xBA ORLENTA VESK User-SORT and Archive utility, OS/2+DOS   \xBA");
  EXPECT_EQ(lines[6], "\xC8" + repeat("\xCD", 56) + "\xBC");
}

TEST(Banner, Utf8LocaleShowsBoxDrawing) {
  TestRun run;
  run.console_utf8 = 1;
  const RunOutcome out = run({});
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
      "  /T        - Testmode: do everything except changing user-file\n\n";
  ASSERT_GE(out.console.size(), usage.size());
  EXPECT_EQ(out.console.substr(out.console.size() - usage.size()), usage);
  const size_t banner_end = out.console.find("\xBC\n") + 2;
  EXPECT_EQ(out.console.size(), banner_end + usage.size()) << "nothing between banner and usage";
}

TEST(ArchiveStamp, DayAlwaysHasTwoDigits) {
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
    ScopedSeam seam(c.now, c.offset);
    RunContext ctx;
    build_archive_stamp(ctx.archive_stamp);
    EXPECT_STREQ(ctx.archive_stamp, c.stamp);
    EXPECT_STREQ(archive_stamp_date(ctx), c.stamp + 6);
    char text[25];
    local_time_text(c.now, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(RunSequence, UnknownOptionAloneStillRunsWithoutCriteria) {
  TempDir dir;
  UserSpec sysop{.name = "Sysop", .priv = 10, .days_ago = 0};
  UserSpec old{.name = "Old Timer", .times = 1, .days_ago = 4000};
  lay_user_file(dir.path, join({make_record(sysop, 240), make_record(old, 240, 1)}));
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome out = run({"X:", "/Q"});
  EXPECT_EQ(out.code, 0);
  EXPECT_NE(out.console.find("\nInvalid parameter '/Q', ignored"), std::string::npos);
  EXPECT_NE(out.console.find("\nOf input of 2 records: 2 re-written, 0 archived"), std::string::npos);
  EXPECT_EQ(out.console.find("Updating lastread"), std::string::npos);
  EXPECT_TRUE(file_exists(dir.file("USER.BAK")));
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
  run.observe = [&](HostOp op, const char*) {
    if (op != HostOp::Lock || swapped) return;
    swapped = true;
    std::filesystem::rename(board, tmp.file("moved"));
    std::filesystem::copy(tmp.file("moved"), board, std::filesystem::copy_options::recursive);
  };
  const RunOutcome out = run({"X:", "/D40N", "/30"});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(read_file(board + "/USER.BBS"), join(records)) << "the directory put in its place is untouched";
  EXPECT_FALSE(file_exists(board + "/USER.BAK"));
  EXPECT_EQ(read_file(tmp.file("moved/USER.BAK")), join(records)) << "the run finished where it began";
}

}  // namespace
