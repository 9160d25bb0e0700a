#include "engine/scan.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"
#include "userfile/user_record.h"

namespace {

TEST(SortKey, BytesFromPrivilegeRecencyCallsAndKeys) {
  TestHost t;
  const struct {
    int16_t priv;
    int32_t days_ago;
    uint16_t times;
    uint32_t keys;
    uint32_t key;
  } cases[] = {
      {2, 10, 123, 0x03, 0x06F40C03},
      {2, 0, 0, 0, 0x06FE0000},
      {2, 254, 9, 0, 0x06000000},
      {2, 255, 10, 0, 0x06000100},
      {2, 4000, 2550, 0, 0x0600FF00},
      {2, 4000, 2551, 0, 0x0600FF00},
      {2, 4000, 65535, 0, 0x0600FF00},
      {2, -1, 0, 0, 0x06FF0000},
      {2, -2, 0, 0, 0x07000000},  // two days ahead spills into the privilege byte
      {-2, 254, 0, 0, 0x02000000},
      {-2, 9999, 0, 0, 0x02000000},
      {11, -1, 2550, 0xFFFFFFFF, 0x0FFFFFFF},  // only keys 1 to 8 count
      {-4, 300, 0, 0, 0x00000000},              // a corrupt level can give key 0
      {-5, 300, 0, 0, 0xFF000000},
  };
  for (const auto& c : cases) {
    UserSpec u{.priv = c.priv, .times = c.times, .keys = c.keys, .days_ago = c.days_ago};
    const auto r = make_record(u, 240);
    EXPECT_EQ(static_cast<uint32_t>(compute_sort_key(t.host, r.data())), c.key)
        << "priv " << c.priv << " days " << c.days_ago << " times " << c.times;
  }
}

struct ScanCase : ::testing::Test {
  TempDir dir;
  TestRun run;
  ScanCase() { run.drive_x = dir.path; }
  std::string user_file() const { return dir.file("USER.BBS"); }
};

TEST_F(ScanCase, TestModeLineShowsEachRecordAfterTheFirst) {
  std::vector<std::vector<uint8_t>> records;
  records.push_back(make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240));
  for (int i = 1; i <= 4; ++i) records.push_back(make_record({.name = "Filler", .days_ago = 2}, 240, i));
  records.push_back(make_record(
      {.name = "A Name That Is Longer Than Twenty-Five", .priv = 2, .times = 123, .keys = 3, .days_ago = 10}, 240, 5));
  write_file(user_file(), join(records));
  const RunOutcome out = run({"X:", "/T"});
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(contains(out.console, "\nStart reading 6 USER records of USER.BBS, at 16 Dec 26"));
  EXPECT_TRUE(contains(out.console, "\n   5 Normal 00000003 times=123  away=10   06F40C03 A Name That Is Longer Tha\n"));
  EXPECT_FALSE(contains(out.console, "\n   0 "));
  EXPECT_TRUE(contains(out.console, "\n   1 Normal"));
}

TEST_F(ScanCase, CountFailuresAndTheirMessages) {
  const auto r240 = make_record({}, 240);
  const auto r180 = make_record({}, 180);
  const auto r220 = make_record({}, 220);
  const std::string corrupt = "\nUserfile seems to be corrupt\a\nSize=";
  const std::string end = " records could be read\nDRAVELOK terminated!\n\n";
  // The scan runs first, with its own lines, however small the records:
  // every read asks for 240 bytes, so the count check catches most; a file
  // read whole is refused for its record size before the sort.
  const struct {
    std::vector<uint8_t> bytes;
    std::string from_start;  // the console from "Start reading" to its end
    const char* reason;
  } cases[] = {
      {{}, "\nStart reading 0 USER records of USER.BBS, at 16 Dec 26" + corrupt + "0, but only 1" + end,
       "the file is empty"},
      // Shorter than the length code: taken as code 0, 180 bytes.
      {std::vector<uint8_t>(100, 0xEE),
       "\nStart reading 0 USER records of USER.BBS, at 16 Dec 26" + corrupt + "0, but only 1" + end,
       "records of 180 bytes are shorter than the 240 bytes read for each"},
      {join({r180, r180, r180}),
       "\nStart reading 3 USER records of USER.BBS, at 16 Dec 26" + corrupt + "3, but only 2" + end,
       "records of 180 bytes"},
      {join({r220, r220, r220, r220, r220}),
       "\nStart reading 5 USER records of USER.BBS, at 16 Dec 26" + corrupt + "5, but only 4" + end,
       "records of 220 bytes are shorter than the 240 bytes read for each"},
      {r180,
       "\nStart reading 1 USER records of USER.BBS, at 16 Dec 26"
       "\nRecord size 180 too small, at least 240 needed\a\nDRAVELOK terminated!\n\n",
       "records of 180 bytes are shorter than the 240 bytes read for each"},
  };
  for (const auto& c : cases) {
    write_file(user_file(), c.bytes);
    const RunOutcome out = run({"X:"});
    EXPECT_EQ(out.code, 5) << c.from_start;
    const size_t at = out.console.find("\nStart reading");
    ASSERT_NE(at, std::string::npos) << out.console;
    EXPECT_EQ(out.console.substr(at), c.from_start);
    EXPECT_TRUE(contains(out.errors, c.reason)) << out.errors;
    EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  }
  // Stray bytes after whole records are a torn last record: the user it
  // held would be in neither file after the run, so the file is refused,
  // in a dry run too, the torn record counted as one not read.
  auto bytes = join({r240, r240});
  bytes.resize(bytes.size() + 100, 0x55);
  write_file(user_file(), bytes);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"X:", "/T"}, {"X:"}}) {
    const RunOutcome torn = run(args);
    EXPECT_EQ(torn.code, 5);
    EXPECT_TRUE(contains(torn.console, "\nStart reading 2 USER records of USER.BBS, at 16 Dec 26")) << torn.console;
    EXPECT_TRUE(torn.console.ends_with(corrupt + "3, but only 2" + end)) << torn.console;
    EXPECT_TRUE(contains(torn.errors, "USER.BBS: 580 bytes: 2 whole records of 240 bytes and 100 bytes over"))
        << torn.errors;
    EXPECT_EQ(read_file(user_file()), bytes);
    EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  }
}

TEST_F(ScanCase, MoreThan65535RecordsAreRefused) {
  auto head = make_record({}, 240);
  head.resize(65536u * 240u, 0);
  write_file(user_file(), head);
  const RunOutcome out = run({"X:"});
  EXPECT_EQ(out.code, 5);
  EXPECT_TRUE(contains(out.console, "\nUserfile too large: 65536 records, at most 65535 supported\a"
                                    "\nDRAVELOK terminated!\n\n"));
  EXPECT_FALSE(contains(out.console, "Start reading"));
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
}

TEST_F(ScanCase, OpenSizeReadAndMemoryFailures) {
  write_file(user_file(), join({make_record({}, 240), make_record({}, 240, 1), make_record({}, 240, 2)}));
  const struct {
    FaultRule fault;
    const char* expect;
  } cases[] = {
      {{HostOp::Open, "USER.BBS"}, "\nCould not open <OLD> ORLENTA userfile - X:\\USER.BBS -\n\n"},
      {{HostOp::Size, "USER.BBS"}, "\nCould not open <OLD> ORLENTA userfile - X:\\USER.BBS -\n\n"},
      {{HostOp::Read, "USER.BBS", 2}, "\nSize=3, but only 1 records could be read"},
      {{HostOp::Alloc, "", 1}, "\nStart reading 3 USER records of USER.BBS, at 16 Dec 26"
                               "\nNot enough memory for sort-array\n\n"},
  };
  for (const auto& c : cases) {
    run.faults = {c.fault};
    const RunOutcome out = run({"X:"});
    EXPECT_EQ(out.code, 5) << c.expect;
    EXPECT_TRUE(contains(out.console, c.expect)) << out.console;
    EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  }
  run.faults.clear();
  std::filesystem::remove(dir.file("USER.BBS"));
  const RunOutcome none = run({"X:"});
  EXPECT_EQ(none.code, 5);
  EXPECT_TRUE(contains(none.console, "\nCould not open <OLD> ORLENTA userfile - X:\\USER.BBS -\n\n"));
}

}  // namespace
