/*
 * Checks the printed user listing byte for byte, both through direct calls and through whole runs
 * that print to a file or to a spooler program. The opening call gives back a stream, the row
 * calls take that stream with one record at a time, and the closing call gives back null. A
 * listing bound for a file waits beside the old one under a name ending in .NEW until
 * settle_listing_file puts it in place or drops it. The tests change the directory and PATH of the
 * whole process, and small helper objects put both back when a test ends.
 */
#include "report/listing.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "board/run_context.h"
#include "support/board.h"

namespace {

std::string sp(size_t n) { return std::string(n, ' '); }

// The titles give the widths that the rows must keep: User Name and 26 spaces make 35, which is 5
// for the record number and its space plus 30 for the name; City takes 24 and Phone 14. The date
// is fixed text, so the day the fixture takes must be 16 Dec 26.
const std::string kHead = std::string("     ORLENTA userfile (16 Dec 26)\r\n\r\n") + "\x0F\x1B\x30\x1B\x2D\x31\r\n" +
                          "User Name" + sp(26) + "City" + sp(20) + "Phone" + sp(9) +
                          " Privil     Key   P Balance  Lrp Times  Away    Up    Down" + "\x1B\x2D\x30\r\n\r\n";
const std::string kTail = "\r\n\x12\x1B\x32\x0C";

// Declaration order matters: th comes before context, which is built from th.host, and ctx refers
// into context, so it comes last.
struct Listing : ::testing::Test {
  TempDir dir;
  TestHost th;
  std::string file;
  std::string errors;
  std::unique_ptr<RunContext> context = std::make_unique<RunContext>(th.host);
  RunContext& ctx = *context;
  Listing() {
    th.host.errors = &errors;
    ctx.events = th.presenter.get();
    take_run_day(ctx);
    // The setting C:LIST.TXT meets this path only while the test's directory is the current one,
    // hence InDir in the tests that write the file.
    file = dir.file("LIST.TXT");
    print_to("C:LIST.TXT");
  }
  // Starts from the settings in force and changes two fields of a copy, so a test can call it
  // again with another name.
  void print_to(const char* name) {
    RunSettings s = ctx.settings;
    s.print_listing = true;
    s.print_file = name;
    take_settings(ctx, std::move(s));
  }
  std::string text() const {
    const auto bytes = read_file(file);
    return std::string(bytes.begin(), bytes.end());
  }
};

// print_file is at most 13 characters, so the listing goes to the current
// directory here, as it does for a sysop who runs the program in his board.
struct InDir {
  std::string old;
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    // gtest's ASSERT macros return from the function and cannot stand in a constructor, so the
    // failure is recorded with ADD_FAILURE.
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir";
  }
  ~InDir() {
    if (chdir(old.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
};

TEST_F(Listing, EdgeCasesByteForByte) {
  InDir in(dir.path);
  PrintStream* s = write_user_listing(ctx, kListingOpen, nullptr, 0, nullptr);
  ASSERT_NE(s, nullptr);
  // Fields at their limits: the name has 34 characters and is cut to 30, ending in abcd; flags 2
  // prints as p; credit 1234 as 12.34. A last call 3 days ahead gives -3, and the largest 32-bit
  // download count runs past its column.
  const auto a = make_record({.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh", .city = "Z\x81rich", .phone = "555-0100",
                              .priv = 0, .times = 20, .lastread_ptr = 7, .flags = 2, .credit = 1234, .keys = 0x101,
                              .days_ago = -3, .uploaded = 1000, .downloaded = 4294967295u},
                             240);
  // Flags 0xFD sets every bit but the one printed as p, so that column stays blank. Credit 5 less
  // debit 6 is -1, which wraps in 16 bits to 65535 and prints as 655.35.
  const auto b = make_record({.name = "Al", .city = std::string(30, 'c'), .phone = "0123456789012345",
                              .priv = 8, .times = 65535, .flags = 0xFD, .credit = 5, .debit = 6, .days_ago = 400},
                             240, 1);
  // Level 42 has no name and prints as a question mark. At row 40000 the number is wider than its
  // four places, so the rest of the row moves one column right.
  const auto c = make_record({.name = "Odd", .city = "", .phone = "", .priv = 42, .times = 1, .days_ago = 0}, 240, 2);
  EXPECT_EQ(write_user_listing(ctx, kListingLine, s, 0, a.data()), s);
  EXPECT_EQ(write_user_listing(ctx, kListingLine, s, 1, b.data()), s);
  EXPECT_EQ(write_user_listing(ctx, kListingLine, s, 40000, c.data()), s);
  // 7 is none of the three actions: the stream comes back as it was, and the expected text holds
  // no second row for this record.
  EXPECT_EQ(write_user_listing(ctx, 7, s, 0, a.data()), s);
  EXPECT_EQ(write_user_listing(ctx, kListingClose, s, 0, nullptr), nullptr);
  const std::string line_a = "   0 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdZ\x81rich" + sp(18) + "555-0100" + sp(6) +
                             " Disgrac 00000101 p   12.34    7    20    -3   1000 4294967295\r\n";
  const std::string line_b = "   1 Al" + sp(28) + std::string(24, 'c') + "01234567890123" +
                             " Assist- 00000000    655.35    0 65535   400      0      0\r\n";
  const std::string line_c = "40000 Odd" + sp(27) + sp(24) + sp(14) + " ?       00000000      0.00    0     1     0      0      0\r\n";
  // Before this call the text is not yet under the name that text() reads.
  settle_listing_file(ctx, true);
  EXPECT_EQ(text(), kHead + line_a + line_b + line_c + kTail);
}

TEST_F(Listing, NoUsersGivesTitlesAndTrailerOnlyAndOverwrites) {
  InDir in(dir.path);
  write_file(file, std::vector<uint8_t>(5000, 'x'));
  chmod(file.c_str(), 0640);
  PrintStream* s = write_user_listing(ctx, kListingOpen, nullptr, 0, nullptr);
  EXPECT_EQ(write_user_listing(ctx, kListingClose, s, 0, nullptr), nullptr);
  // Written whole, the listing still waits beside the earlier one until
  // the run stands.
  EXPECT_EQ(read_file(file), std::vector<uint8_t>(5000, 'x'));
  settle_listing_file(ctx, true);
  EXPECT_EQ(text(), kHead + kTail);
  EXPECT_FALSE(file_exists(file + ".NEW"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the earlier listing's mode";
  // Without a stream, a row or a close has nothing to write to and gives back null.
  EXPECT_EQ(write_user_listing(ctx, kListingLine, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(write_user_listing(ctx, kListingClose, nullptr, 0, nullptr), nullptr);
}

// A run that does not stand keeps the earlier listing as it was, and says
// so; a later settling finds nothing left to do.
TEST_F(Listing, ARunThatDoesNotStandKeepsTheEarlierListing) {
  InDir in(dir.path);
  write_file(file, std::vector<uint8_t>(300, 'e'));
  PrintStream* s = write_user_listing(ctx, kListingOpen, nullptr, 0, nullptr);
  const auto a = make_record({.name = "Somebody"}, 240);
  write_user_listing(ctx, kListingLine, s, 1, a.data());
  // Ends the stream without the closing call; the file still has to be settled, and false tells
  // that the run did not stand.
  abandon_user_listing(ctx, s);
  settle_listing_file(ctx, false);
  EXPECT_EQ(read_file(file), std::vector<uint8_t>(300, 'e'));
  EXPECT_FALSE(file_exists(file + ".NEW"));
  EXPECT_TRUE(contains(errors, "LIST.TXT: the listing of this run is not kept")) << errors;
  // Even when told that the run stands, this second call must not touch the old file, since
  // nothing is waiting any more.
  settle_listing_file(ctx, true);
  EXPECT_EQ(read_file(file), std::vector<uint8_t>(300, 'e'));
}

TEST_F(Listing, UnopenableFileTurnsPrintingOff) {
  print_to("C:/no/such/");
  EXPECT_EQ(write_user_listing(ctx, kListingOpen, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(th.console, "\nCould not open PRINTfile, print-request ignored");
  // Printing stays off for the run: its lines and its end write nothing
  // and say nothing more.
  th.console.clear();
  UserListing listing;
  listing.open(ctx);
  // Drops whatever the second attempt to open said, so the last check sees just what line and
  // finish write.
  th.console.clear();
  EXPECT_FALSE(listing.is_open());
  const std::vector<uint8_t> record(240, 'x');
  listing.line(1, record.data());
  listing.finish();
  EXPECT_EQ(th.console, "");
  EXPECT_TRUE(ctx.listing_in_waiting.empty());
}

struct PathSwap {
  std::string old;
  explicit PathSwap(const std::string& path) {
    const char* p = std::getenv("PATH");
    // The value is copied because the pointer from getenv may not survive the setenv that follows.
    old = p ? p : "";
    setenv("PATH", path.c_str(), 1);
  }
  ~PathSwap() { setenv("PATH", old.c_str(), 1); }
};

TEST(Spooler, PrinterNameSendsTheListingToLp) {
  TempDir dir;
  const std::string script = dir.file("lp");
  {
    // The block closes the script before it is run; until then its text may sit in the buffer, and
    // a file open for writing may be refused for execution.
    std::ofstream out(script);
    out << "#!/bin/sh\n[ \"$*\" = \"-s -o raw\" ] || exit 3\ncat > \"" << dir.file("spooled") << "\"\n";
  }
  chmod(script.c_str(), 0755);
  write_file(dir.file("USER.BBS"), join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                                         make_record({.name = "Second"}, 240, 1)}));
  // The test's directory comes first so that its lp is found before a real one; the system
  // directories stay because the script needs cat.
  PathSwap path(dir.path + ":/usr/bin:/bin");
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome out = run({"X:", "/Plpt1:"});
  EXPECT_EQ(out.code, 0) << out.console;
  const auto spooled = read_file(dir.file("spooled"));
  const std::string text(spooled.begin(), spooled.end());
  EXPECT_EQ(text.substr(0, kHead.size()), kHead);
  EXPECT_NE(text.find("\r\n   1 Second"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - kTail.size()), kTail);
}

// The run goes on without a whole listing, as it does without one at all,
// but standard error says the listing is incomplete: a full disk under the
// listing file, a spooler that ends in failure.
TEST(Spooler, AListingCutShortIsSaidAndTheRunGoesOn) {
  const auto board = join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                           make_record({.name = "Second"}, 240, 1)});
  // A run rewrites its user file, so each of the three starts from its own copy of the same board.
  TempDir clean, full, spooled;
  for (const TempDir* d : {&clean, &full, &spooled}) write_file(d->file("USER.BBS"), board);
  TestRun plain;
  plain.drive_x = clean.path;
  const RunOutcome expected = plain({"X:", "/PX:LIST.TXT"});
  ASSERT_EQ(expected.code, 0) << expected.console;
  EXPECT_EQ(expected.errors.find("incomplete"), std::string::npos) << expected.errors;

  TestRun no_space;
  no_space.drive_x = full.path;
  // The injected error number 28 must come out as the words No space left on device, told with the
  // final name and not with .NEW.
  no_space.faults = {{HostOp::Write, "LIST.TXT.NEW", 1, 28}};  // written under its waiting name
  const RunOutcome cut = no_space({"X:", "/PX:LIST.TXT"});
  EXPECT_EQ(cut.code, 0);
  EXPECT_EQ(cut.console, expected.console);
  EXPECT_NE(cut.errors.find(full.path + "/LIST.TXT: the listing is incomplete: No space left on device"),
            std::string::npos)
      << cut.errors;
  EXPECT_EQ(read_file(full.file("USER.BBS")), read_file(clean.file("USER.BBS")));

  const std::string script = spooled.file("lp");
  {
    std::ofstream out(script);
    // This lp reads all its input before it fails, so no write goes wrong and the exit status
    // alone shows the failure.
    out << "#!/bin/sh\ncat > /dev/null\nexit 3\n";
  }
  chmod(script.c_str(), 0755);
  PathSwap path(spooled.path + ":/usr/bin:/bin");
  TestRun failing;
  failing.drive_x = spooled.path;
  const RunOutcome refused = failing({"X:", "/PPRN"});
  EXPECT_EQ(refused.code, 0);
  EXPECT_NE(refused.errors.find("lp: the listing is incomplete: the print spooler (lp) ended with status 3"),
            std::string::npos)
      << refused.errors;
}

TEST(Spooler, MissingSpoolerIsReportedAndTheRunSucceeds) {
  TempDir dir;
  write_file(dir.file("USER.BBS"), join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240)}));
  // PATH holds just the test's directory, which has no lp in it.
  PathSwap path(dir.path);
  TestRun run;
  run.drive_x = dir.path;
  const RunOutcome out = run({"X:", "/P"});
  EXPECT_EQ(out.code, 0);
  // qemu-user turns posix_spawn's vfork into a fork, so an exec that fails
  // in the child is never reported to the parent: under it only the run's
  // success can be seen.
#ifndef RUNS_UNDER_EMULATOR
  EXPECT_NE(out.console.find("\nSorting USER records\nCould not open PRINTfile, print-request ignored\nCreating new userfile") ,
            std::string::npos) << out.console;
#endif
}

}  // namespace
