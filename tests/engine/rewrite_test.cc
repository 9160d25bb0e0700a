/*
 * Runs the archiver against made-up user files and checks the files, events and exit code it
 * leaves behind. UserSpec entries become fixed-size records through make_record, lay_user_file
 * puts them in a temporary folder, and TestRun maps drive X: to that folder and returns a
 * RunOutcome. The fixture table carries the expected verdict for its users, so the expected counts
 * and file contents are worked out from it and not written out by hand. Its order matters, because
 * the reports name users by their position. One test calls judge_user directly, and the last ones
 * compare runs with different buffer sizes and a helper thread against a plain reference run.
 */
#include "engine/rewrite.h"

#include "engine/scan.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "board/archive_rules.h"
#include "board/options.h"
#include "support/board.h"
#include "userfile/user_record.h"

namespace {

// Pairs a user with the verdict the run must reach, so a new row needs its flag worked out by hand
// from the limits and protections.
struct FixtureUser {
  UserSpec user;
  bool archived;  // under kCriteria
};

// Criteria: Normal 30 days, Twit 60 days, one-timers 90 days, key 1 allowed.
const std::vector<std::string> kCriteria = {"/D30N", "/D60T", "/90", "/K1"};

// Rows come mostly in pairs around a limit: 30 days stays and 31 goes, since a limit must be
// exceeded, not just reached. Of the 21 users 8 are archived and 13 kept. Positions are fixed:
// kReports names rows 8 to 12, and the city check uses row 2, so add new rows at the end. Key
// Holder's 0x101 still has bit 8 once key 1 is allowed, while Allowed Key's 0x01 leaves nothing to
// protect him. Settled has 500 - 500 = 0, which is no balance.
std::vector<FixtureUser> fixture_users() {
  // 36 characters, as many as the city field has bytes, so the stamp has to overwrite part of the
  // city.
  std::string long_city(36, 'C');
  return {
      {{.name = "Sysop", .priv = 10, .days_ago = 0}, false},
      {{.name = "Normal At Limit", .days_ago = 30}, false},
      {{.name = "Normal Stale", .city = "Bern", .days_ago = 31}, true},
      {{.name = "Twit Old", .priv = -2, .days_ago = 61}, true},
      {{.name = "Twit At Limit", .priv = -2, .days_ago = 60}, false},
      {{.name = "One Timer Old", .priv = 5, .times = 1, .days_ago = 91}, true},
      {{.name = "One Timer At Limit", .priv = 5, .times = 1, .days_ago = 90}, false},
      {{.name = "Two Calls Old", .priv = 5, .times = 2, .days_ago = 5000}, false},
      {{.name = "Balance Guy", .credit = 1234, .days_ago = 100}, false},
      {{.name = "Debtor", .debit = 1, .days_ago = 100}, false},
      {{.name = "Permanent", .flags = 3, .days_ago = 100}, false},
      {{.name = "Key Holder", .keys = 0x101, .days_ago = 100}, false},
      {{.name = "Everything", .flags = 2, .credit = 5, .keys = 0x80000001, .days_ago = 100}, false},
      {{.name = "Other Flags", .flags = 0xFD, .days_ago = 100}, true},
      {{.name = "Hidden Regular", .priv = 11, .times = 5, .days_ago = 9000}, false},
      {{.name = "Hidden One Timer", .priv = 11, .times = 1, .days_ago = 9000}, true},
      {{.name = "Corrupt Low", .priv = -4, .days_ago = 9000}, false},
      {{.name = "Corrupt High", .priv = 12, .days_ago = 9000}, false},
      {{.name = "Settled", .credit = 500, .debit = 500, .days_ago = 100}, true},
      {{.name = "Long City", .city = long_city, .days_ago = 100}, true},
      {{.name = "Allowed Key", .keys = 0x01, .days_ago = 100}, true},
  };
}

// Who stays by a protection, and which held: the order among users of
// equal keys is free, so each is looked for on its own. Keys 1 and a are
// bits 0 and 8, x bit 31.
const char* const kReports[] = {
    "archiving_suppressed(8, Balance Guy, held balance 1234)",
    "archiving_suppressed(9, Debtor, held balance 65535)",
    "archiving_suppressed(10, Permanent, held permanent)",
    "archiving_suppressed(11, Key Holder, held keys 257)",
    "archiving_suppressed(12, Everything, held balance 5 permanent keys 2147483649)",
};

// Demands each report exactly once, in whatever order, and then compares the totals so that an
// extra report for some other user fails too. The held balance is credit less debit in 16 unsigned
// bits: Debtor has 0 - 1, told as 65535. The keys are told whole, with the allowed one included,
// so 0x101 appears as 257.
void expect_reports(const std::vector<std::string>& events) {
  const std::vector<std::string> told = RecordingEvents::named(events, "archiving_suppressed(");
  for (const char* report : kReports) {
    EXPECT_EQ(std::count(told.begin(), told.end(), report), 1) << report << "\n" << RecordingEvents::joined(told);
  }
  EXPECT_EQ(told.size(), std::size(kReports));
}

// Holds the fixture users and their records side by side: users[i] and records[i] are the same
// person, and index_of relies on that to lead from bytes in a file back to the expected verdict.
struct Board {
  std::vector<FixtureUser> users = fixture_users();
  std::vector<std::vector<uint8_t>> records;
  explicit Board(uint32_t size) {
    for (size_t i = 0; i < users.size(); ++i) {
      // The position goes into the record as its lastread pointer, which ties each record to its
      // place in the file as first laid down.
      users[i].user.lastread_ptr = static_cast<uint16_t>(i);
      records.push_back(make_record(users[i].user, size, static_cast<uint32_t>(i)));
    }
  }
  std::vector<uint8_t> bytes() const { return join(records); }
  size_t archived() const {
    return static_cast<size_t>(std::count_if(users.begin(), users.end(), [](const auto& u) { return u.archived; }));
  }
};

// Finds which original record the given bytes came from by comparing whole records, so one changed
// byte gives -1. For an archived record the original is stamped first, because the stamp in the
// city is the one change allowed there. Callers must check for -1 before using the result as an
// index.
int index_of(const Board& b, const std::vector<uint8_t>& rec, bool archived) {
  for (size_t i = 0; i < b.records.size(); ++i) {
    if ((archived ? stamped(b.records[i]) : b.records[i]) == rec) return static_cast<int>(i);
  }
  return -1;
}

// The parameter is the record size in bytes.
class RealRun : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RealRun, ArchivesKeepsAndRotatesByteForByte) {
  const uint32_t size = GetParam();
  TempDir dir;
  Board board(size);
  const auto original = board.bytes();
  lay_user_file(dir.path, original);
  TestRun run;
  // The run sees the path X: whatever the temporary folder is called, so paths in arguments and
  // events stay the same from run to run.
  run.drive_x = dir.path;
  std::vector<std::string> args = {"X:"};
  args.insert(args.end(), kCriteria.begin(), kCriteria.end());
  const RunOutcome out = run(args);
  EXPECT_EQ(out.code, 0) << out.console;
  expect_reports(out.events);
  // 21 users less 8 archived gives 13, so the events expected below are rewrite_done(21, 13, 8)
  // and new_file_in_force(13).
  const size_t kept = board.users.size() - board.archived();
  // The sort is the run's own line, before the rewrite begins.
  EXPECT_TRUE(RecordingEvents::has_run(out.in_order, {"sort_started()", "rewrite_started()"}))
      << RecordingEvents::joined(out.in_order);
  EXPECT_EQ(RecordingEvents::named(out.events, "rewrite_started()").size(), 1u);
  EXPECT_TRUE(RecordingEvents::has_run(
      out.events, {"rewrite_done(" + std::to_string(board.users.size()) + ", " + std::to_string(kept) + ", " +
                       std::to_string(board.archived()) + ")",
                   "new_file_in_force(" + std::to_string(kept) + ")"}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(out.events.back(), "pass_done()");

  // The old user file must survive unchanged as the backup, and the temporary name must be gone
  // once the new file has taken its place.
  EXPECT_EQ(read_file(dir.file("USER.BAK")), original);
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  const auto now_bbs = split(read_file(dir.file("USER.BBS")), size);
  const auto rmv = split(read_file(dir.file("USER.RMV")), size);
  // These two sizes must be asserted, not just expected, since the code below indexes into the
  // split records.
  ASSERT_EQ(now_bbs.size(), kept);
  ASSERT_EQ(rmv.size(), board.archived());
  // Shared by the two loops below: a record found twice in one file, or once in each, trips the
  // check on its second sighting, and one found in neither is caught at the end.
  std::vector<bool> seen(board.users.size(), false);
  EXPECT_EQ(now_bbs[0], board.records[0]) << "record 0 stays first";
  for (const auto& rec : now_bbs) {
    const int i = index_of(board, rec, false);
    // Stops here on -1, which would otherwise index before the start of the users and of seen.
    ASSERT_GE(i, 0) << "a kept record changed";
    EXPECT_FALSE(board.users[i].archived) << board.users[i].user.name;
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
  }
  for (const auto& rec : rmv) {
    const int i = index_of(board, rec, true);
    ASSERT_GE(i, 0) << "an archived record differs beyond its city";
    EXPECT_TRUE(board.users[i].archived) << board.users[i].user.name;
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
  // The kept users come in descending order of their keys.
  TestHost clock;
  // Starts at 2, so the first pair compared is records 1 and 2. Record 0 is left out because it
  // keeps first place whatever its key. Equal keys may follow one another in either order, hence
  // greater or equal.
  for (size_t i = 2; i < now_bbs.size(); ++i) {
    EXPECT_GE(compute_sort_key(clock.host, now_bbs[i - 1].data()), compute_sort_key(clock.host, now_bbs[i].data())) << i;
  }
  // A short city gains blanks up to the stamp; a full one only the stamp.
  const int bern = index_of(board, stamped(board.records[2]), true);
  EXPECT_EQ(bern, 2);
  // The city field is 36 bytes at offset 36. Bern takes 4, blanks fill up to 20, the stamp takes
  // 15 and a zero byte ends it: 4 + 16 + 15 + 1 = 36. The archive was matched against stamped()
  // above, so spelling out its result here pins down the bytes in the file as well.
  const std::string city2(reinterpret_cast<const char*>(stamped(board.records[2]).data()) + 36, 36);
  EXPECT_EQ(city2, std::string("Bern") + std::string(16, ' ') + " RMV: 16 Dec 26" + std::string(1, '\0'));
}

// With /T the decisions and reports are those of a real run, but the result stays in USER.TMP: the
// user file keeps its bytes, no backup appears and the archive gains nothing.
TEST_P(RealRun, TestModeChangesNothingButWritesTheNewFile) {
  const uint32_t size = GetParam();
  TempDir dir;
  Board board(size);
  const auto original = board.bytes();
  lay_user_file(dir.path, original);
  // An empty archive is laid down beforehand so that the check below would show anything appended
  // to it.
  write_file(dir.file("USER.RMV"), {});
  TestRun run;
  run.drive_x = dir.path;
  std::vector<std::string> args = {"X:", "/T"};
  args.insert(args.end(), kCriteria.begin(), kCriteria.end());
  const RunOutcome out = run(args);
  EXPECT_EQ(out.code, 0) << out.console;
  expect_reports(out.events);
  const size_t kept = board.users.size() - board.archived();
  // The run still tells of the new file and goes on to the next pass, although USER.BBS itself is
  // not replaced.
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"new_file_in_force(" + std::to_string(kept) + ")", "pass_started()"}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("USER.BBS")), original);
  EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty());
  EXPECT_FALSE(file_exists(dir.file("USER.BAK")));
  EXPECT_EQ(split(read_file(dir.file("USER.TMP")), size).size(), kept);
}

// With 21 users the two sizes make files of 5040 and 107100 bytes, and each RealRun test runs once
// for each.
INSTANTIATE_TEST_SUITE_P(RecordSizes, RealRun, ::testing::Values(240u, 5100u));

// Both users called once, 50 and 60 days ago, against a one-timer limit of 10. Record 0 is
// archived like the other: its fixed first place in the sort does not protect it. An empty user
// file is a valid result, not an error.
TEST(Rewrite, EveryUserArchivedLeavesAnEmptyUserFile) {
  TempDir dir;
  lay_user_file(dir.path, join({make_record({.name = "Gone", .times = 1, .days_ago = 50}, 240),
                                         make_record({.name = "Also", .times = 1, .days_ago = 60}, 240, 1)}));
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"rewrite_done(2, 0, 2)", "new_file_in_force(0)"}))
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(read_file(dir.file("USER.BBS")).empty());
  EXPECT_EQ(read_file(dir.file("USER.RMV")).size(), 480u);
}

// A run that crosses midnight between reading and rewriting judges every
// user by the day it sorted him by, the day its stamp names.
TEST(Rewrite, MidnightDuringTheRunChangesNoDecision) {
  TempDir dir;
  lay_user_file(dir.path, join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                                make_record({.name = "At Limit", .times = 1, .days_ago = 10}, 240, 1)}));
  TestRun run;
  run.drive_x = dir.path;
  // Opening USER.TMP falls after the scan has judged the users and before the rewrite copies them.
  // At Limit is exactly 10 days old by the first day and stays; judged again after the clock moves
  // 86400 seconds he would be 11 days old and go.
  run.observe = [&run](HostOp op, const char* name) {
    // The clock moves on to the next day as the new user file is begun.
    if (op == HostOp::Open && contains(name, "USER.TMP")) run.host->fixed_now = kTestNow + 86400;
  };
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(RecordingEvents::named(out.events, "rewrite_done("), std::vector<std::string>{"rewrite_done(2, 2, 0)"});
  EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty());
}

// 40000 does not fit a signed 16-bit count, where it would turn into -25536. The totals must come
// out true, and the pass after the rewrite must still start, which a test for a count above zero
// would miss if the number had wrapped.
TEST(Rewrite, MoreThan32767ArchivedCountTrueAndStillResetLastread) {
  TempDir dir;
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240)};
  const auto gone = make_record({.name = "Gone", .times = 1, .days_ago = 50}, 240);
  for (int i = 0; i < 40000; ++i) records.push_back(gone);
  lay_user_file(dir.path, join(records));
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome out = run({"X:", "/10"});
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"rewrite_done(40001, 1, 40000)", "new_file_in_force(1)",
                                                   "pass_started()"}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("USER.RMV")).size(), 40000u * 240u);
}

// Each case makes one operation fail and expects its own exit code, the full list of events and an
// untouched user file. The third value of a fault picks which matching call fails: USER.BBS is
// opened once for the scan, so 2 hits the rewrite's own opening. Allocations 4 and 6 are the first
// and last of the rewrite's three buffers.
TEST(Rewrite, OpenAndMemoryFailuresLeaveTheOldFileInForce) {
  const std::string scan = "scan_started(21, 16 Dec 26)";
  const struct {
    FaultRule fault;
    int code;
    std::vector<std::string> told;  // all the run told
  } cases[] = {
      {{HostOp::Open, "USER.TMP"}, 6, {scan, "new_file_unopenable(X:\\USER.TMP, errno 5)"}},
      {{HostOp::Open, "USER.RMV"}, 7, {scan, "archive_unopenable(X:\\USER.RMV, errno 5)"}},
      {{HostOp::Open, "USER.BBS", 2}, 5, {scan, "user_file_unreadable_in_rewrite()", "old_file_in_force()"}},
      // Allocations: sort array, scan buffer, sort's spare array (it can do
      // without), then the rewrite's three buffers: nothing told after the
      // scan.
      {{HostOp::Alloc, "", 4}, 8, {scan}},
      {{HostOp::Alloc, "", 6}, 8, {scan}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Board board(240);
    lay_user_file(dir.path, board.bytes());
    TestRun run;
    run.drive_x = dir.path;
    run.faults = {c.fault};
    const RunOutcome out = run({"X:", "/D30N", "/90"});
    EXPECT_EQ(out.code, c.code) << c.told.back();
    // Compares the whole list, so a run that went on to a later step after the failure would show
    // up as extra events.
    EXPECT_EQ(out.events, c.told);
    EXPECT_EQ(read_file(dir.file("USER.BBS")), board.bytes());
    // Neither output may hold any records after a failure, or a later run could append to a
    // half-written archive.
    EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty());
    EXPECT_TRUE(read_file(dir.file("USER.TMP")).empty());
  }
}

TEST(Rewrite, ListingNumbersKeptUsersFromZeroAndSkipsArchived) {
  TempDir dir;
  Board board(240);
  lay_user_file(dir.path, board.bytes());
  TestRun run;
  run.drive_x = dir.path;
  std::vector<std::string> args = {"X:", "/PX:LIST.TXT"};
  args.insert(args.end(), kCriteria.begin(), kCriteria.end());
  ASSERT_EQ(run(args).code, 0);
  const auto listing = read_file(dir.file("LIST.TXT"));
  const std::string text(listing.begin(), listing.end());
  EXPECT_TRUE(contains(text, "\r\n   0 Sysop"));
  const size_t kept = board.users.size() - board.archived();
  // Numbers are set right in four columns. Counting from zero, the 13 kept users end at 12, shown
  // after two blanks, and 13 must not appear.
  EXPECT_TRUE(contains(text, "\r\n" + std::string(kept - 1 < 10 ? "   " : "  ") + std::to_string(kept - 1) + " "));
  EXPECT_FALSE(contains(text, "\r\n  " + std::to_string(kept) + " "));
  EXPECT_FALSE(contains(text, "Normal Stale"));
}

TEST(ArchiveRules, CandidatesAndProtections) {
  TestHost th;
  RunSettings s;
  // The limits are stored from the lowest limited level upward, so a level is turned into an index
  // by subtracting that level. A level outside the table must be turned away before this lookup.
  s.level_days[2 - kLowestLimitedLevel] = 30;  // Normal
  s.one_timer_days = 90;
  // Being a candidate and being protected are separate answers: a user with a credit of 1 at 31
  // days is both. The days are handed to judge_user directly, so these cases do not depend on the
  // clock.
  struct Case {
    UserSpec user;
    int16_t days;
    bool candidate, balance, permanent, keys;
  };
  const Case cases[] = {
      {{.priv = 5, .times = 1}, 90, false, false, false, false},
      {{.priv = 5, .times = 1}, 91, true, false, false, false},
      {{.priv = 5, .times = 0}, 9999, false, false, false, false},
      {{.priv = 2, .times = 1}, 31, true, false, false, false},  // either limit will do
      {{.priv = 2}, 30, false, false, false, false},
      {{.priv = 2}, 31, true, false, false, false},
      {{.priv = 3}, 9999, false, false, false, false},
      {{.priv = -3}, 9999, false, false, false, false},  // would read before the limits
      {{.priv = -4}, 9999, false, false, false, false},
      {{.priv = 300}, 9999, false, false, false, false},
      {{.priv = 2, .credit = 1}, 31, true, true, false, false},
      {{.priv = 2, .flags = 2}, 31, true, false, true, false},
      {{.priv = 2, .keys = 1}, 31, true, false, false, true},
  };
  for (const auto& c : cases) {
    const auto r = make_record(c.user, 240);
    const ArchiveDecision d = judge_user(s, r.data(), c.days);
    EXPECT_EQ(d.candidate, c.candidate) << c.user.priv << "/" << c.days;
    EXPECT_EQ(d.balance_protected, c.balance);
    EXPECT_EQ(d.permanent, c.permanent);
    EXPECT_EQ(d.keys_protected, c.keys);
  }
  // The limits set above still apply, so the same kind of user remains a candidate at 31 days, but
  // a balance of 7 and sixteen keys no longer protect him.
  s.allow_netmail_balance = true;
  s.allowed_keys = KeySet::all();
  const auto r = make_record({.priv = 2, .credit = 7, .keys = 0xFFFF}, 240);
  const ArchiveDecision d = judge_user(s, r.data(), 31);
  EXPECT_TRUE(d.candidate);
  EXPECT_FALSE(d.balance_protected || d.keys_protected);
}

}  // namespace

namespace {

// A board of many users in no particular order, some of them archived.
std::vector<uint8_t> shuffled_board(int users) {
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240)};
  uint32_t x = 12345;
  for (int i = 1; i < users; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run and platform.
    // The first step gives 3554416254, which makes U1 a user of level 0 with 4 calls, 38 days ago.
    // Levels run from 0 to 5, calls from 0 to 4 and days from 0 to 399.
    x = x * 1103515245u + 12345u;
    UserSpec u{.name = "U" + std::to_string(i), .priv = static_cast<int16_t>(x % 6), .times = static_cast<uint16_t>(x % 5),
               .lastread_ptr = static_cast<uint16_t>(i), .days_ago = static_cast<int32_t>((x >> 8) % 400)};
    records.push_back(make_record(u, 240, static_cast<uint32_t>(i)));
  }
  return join(records);
}

// What two runs are compared by. The events are taken from in_order, so their sequence counts as
// well as their wording.
struct RunFiles {
  int code;
  std::vector<std::string> told;  // every event, as it came
  std::vector<uint8_t> bbs, rmv;
};

// Each call works in a fresh folder, so no archive is carried over from an earlier run. A null
// buffers pointer leaves the sizes TestRun starts with. The files are read into the result before
// the folder goes away on return.
RunFiles run_with_buffers(const std::vector<uint8_t>& board, const RewriteBuffers* buffers, bool share_work = false) {
  TempDir dir;
  lay_user_file(dir.path, board);
  TestRun run;
  run.drive_x = dir.path;
  run.share_work = share_work;
  if (buffers != nullptr) run.buffers = *buffers;
  const RunOutcome out = run({"X:", "/D100N", "/D50L", "/150"});
  return {out.code, out.in_order, read_file(dir.file("USER.BBS")), read_file(dir.file("USER.RMV"))};
}

TEST(RewriteBuffers, SameFilesAndMessagesWhateverTheBufferSizes) {
  const auto board = shuffled_board(700);
  const RunFiles reference = run_with_buffers(board, nullptr);
  ASSERT_EQ(reference.code, 0);
  // Makes sure enough users are archived for the comparison of USER.RMV to mean something.
  ASSERT_GT(reference.rmv.size(), 20u * 240);
  // Record-sized, tiny windows with big chunks (read by window), big
  // windows with tiny chunks (read record by record), and odd sizes.
  const RewriteBuffers sizes[] = {{240, 240}, {100000, 1200}, {720, 100000}, {1000, 7000}, {1, 1}};
  // With 240-byte records, a chunk of 1000 holds 4 records and 40 bytes over, and 1 byte holds not
  // even one record; both must still give the same files.
  for (const auto& b : sizes) {
    const RunFiles got = run_with_buffers(board, &b);
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(got.bbs == reference.bbs) << b.chunk_bytes << "/" << b.window_bytes;
    EXPECT_TRUE(got.rmv == reference.rmv) << b.chunk_bytes << "/" << b.window_bytes;
    EXPECT_EQ(got.told, reference.told) << RecordingEvents::joined(got.told);
  }
  // A second run on the sorted file finds its records in order.
  const RunFiles again = run_with_buffers(reference.bbs, &sizes[3]);
  // The new file must be a fixed point: sorting it again moves nobody, not even among equal keys,
  // and those due to go have already gone.
  EXPECT_EQ(again.bbs, reference.bbs);
  EXPECT_TRUE(again.rmv.empty());
}

// With the helper thread, the scan reads a large file as two halves side
// by side and the rewrite shares its reads record by record: the files
// and the messages are those of a run in one thread.
TEST(RewriteBuffers, TheHelperThreadChangesNothing) {
  // 9000 records of 240 bytes make 2160000 bytes, or 1080000 for each half.
  const auto board = shuffled_board(9000);  // two halves of more than one scan run each
  const RunFiles reference = run_with_buffers(board, nullptr);
  ASSERT_EQ(reference.code, 0);
  ASSERT_GT(reference.rmv.size(), 1000u * 240);
  // Whole windows, and chunks of 100 records read one by one.
  const RewriteBuffers sizes[] = {kDefaultRewriteBuffers, {24000, 65536}};
  for (const auto& b : sizes) {
    // The reference ran without the helper, so equal events here also mean that the second thread
    // neither reorders nor repeats a message.
    const RunFiles got = run_with_buffers(board, &b, true);
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(got.bbs == reference.bbs) << b.chunk_bytes;
    EXPECT_TRUE(got.rmv == reference.rmv) << b.chunk_bytes;
    EXPECT_EQ(got.told, reference.told) << RecordingEvents::joined(got.told);
  }
}

}  // namespace
