#include "engine/scan.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"
#include "userfile/user_record.h"

namespace {

// The key packs four parts, highest byte first: privilege plus 4, 254 minus the days away, calls
// divided by 10, and the low eight key bits. In the first case privilege 2 gives 06, 10 days give
// 254 - 10 = F4, 123 calls give 0C and the keys give 03. Days beyond 254 stop at 0 and calls
// beyond 2550 stop at FF, so neither disturbs the byte above it.
TEST(SortKey, BytesFromPrivilegeRecencyCallsAndKeys) {
  TestHost t;
  const struct {
    int16_t priv;
    // A negative value is a last call later than the test's clock; -1 gives 255, the largest value
    // that still fits its byte.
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
    // Compared as 32 unsigned bits, because privilege -5 plus 4 is -1, which shows as FF in the
    // top byte.
    EXPECT_EQ(static_cast<uint32_t>(compute_sort_key(t.host, r.data())), c.key)
        << "priv " << c.priv << " days " << c.days_ago << " times " << c.times;
  }
}

struct ScanCase : ::testing::Test {
  TempDir dir;
  TestRun run;
  // Maps X: to this test's own directory, so the "X:" argument of every run below finds the files
  // written here.
  ScanCase() { run.drive_x = dir.path; }
  std::string user_file() const { return dir.file("USER.BBS"); }
};

// What a scan told, from its start.
std::vector<std::string> from_scan(const RunOutcome& out) {
  for (size_t i = 0; i < out.events.size(); ++i) {
    if (out.events[i].starts_with("scan_started(")) return {out.events.begin() + static_cast<std::ptrdiff_t>(i), out.events.end()};
  }
  return {};
}


TEST_F(ScanCase, TestModeTellsEachRecordAfterTheFirst) {
  std::vector<std::vector<uint8_t>> records;
  records.push_back(make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240));
  for (int i = 1; i <= 4; ++i) records.push_back(make_record({.name = "Filler", .days_ago = 2}, 240, i));
  records.push_back(make_record(
      {.name = "A Name That Is Longer Than Twenty-Five", .priv = 2, .times = 123, .keys = 3, .days_ago = 10}, 240, 5));
  write_file(user_file(), join(records));
  const RunOutcome out = run({"X:", "/T"});
  EXPECT_EQ(out.code, 0);
  // Record 0 is never told; the sort key holds the level, the days away
  // and the keys.
  std::vector<std::string> scan = from_scan(out);
  scan.resize(6);
  EXPECT_EQ(scan, (std::vector<std::string>{"scan_started(6, 16 Dec 26)", "scan_user(1, 'Filler', 2, 117178880)",
                                            "scan_user(2, 'Filler', 2, 117178880)", "scan_user(3, 'Filler', 2, 117178880)",
                                            "scan_user(4, 'Filler', 2, 117178880)",
                                            "scan_user(5, 'A Name That Is Longer Than Twenty-Fi', 10, 116657155)"}))
      << RecordingEvents::joined(out.events);
}

TEST_F(ScanCase, CountFailuresAndWhatTheyTell) {
  const auto r240 = make_record({}, 240);
  const auto r180 = make_record({}, 180);
  const auto r220 = make_record({}, 220);
  // The scan runs first, with its own lines, however small the records:
  // every read asks for 240 bytes, so the count check catches most; a file
  // read whole is refused for its record size before the sort.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<std::string> told;  // from the scan's start to the run's end
  } cases[] = {
      {{}, {"scan_started(0, 16 Dec 26)", "user_file_corrupt(X:\\USER.BBS, 0, 1, 0, 180)"}},
      // Shorter than the length code: taken as code 0, 180 bytes.
      {std::vector<uint8_t>(100, 0xEE), {"scan_started(0, 16 Dec 26)", "user_file_corrupt(X:\\USER.BBS, 0, 1, 100, 180)"}},
      {join({r180, r180, r180}), {"scan_started(3, 16 Dec 26)", "user_file_corrupt(X:\\USER.BBS, 3, 2, 540, 180)"}},
      {join({r220, r220, r220, r220, r220}),
       {"scan_started(5, 16 Dec 26)", "user_file_corrupt(X:\\USER.BBS, 5, 4, 1100, 220)"}},
      {r180, {"scan_started(1, 16 Dec 26)", "record_size_refused(X:\\USER.BBS, 180)"}},
  };
  for (const auto& c : cases) {
    write_file(user_file(), c.bytes);
    const RunOutcome out = run({"X:"});
    EXPECT_EQ(out.code, 5) << c.told.back();
    EXPECT_EQ(from_scan(out), c.told) << RecordingEvents::joined(out.events);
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
    const std::vector<std::string> told = from_scan(torn);
    ASSERT_FALSE(told.empty()) << RecordingEvents::joined(torn.events);
    EXPECT_EQ(told.front(), "scan_started(2, 16 Dec 26)");
    EXPECT_EQ(told.back(), "user_file_corrupt(X:\\USER.BBS, 3, 2, 580, 240)");
    EXPECT_EQ(RecordingEvents::named(told, "user_file_corrupt").size(), 1u);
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
  EXPECT_EQ(out.events, std::vector<std::string>{"user_file_too_large(X:\\USER.BBS, 65536, 240)"});
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
}

TEST_F(ScanCase, OpenSizeReadAndMemoryFailures) {
  write_file(user_file(), join({make_record({}, 240), make_record({}, 240, 1), make_record({}, 240, 2)}));
  const struct {
    FaultRule fault;
    std::vector<std::string> told;
  } cases[] = {
      {{HostOp::Open, "USER.BBS"}, {"user_file_unopenable(X:\\USER.BBS, errno 5, false)"}},
      {{HostOp::Size, "USER.BBS"}, {"user_file_unreadable(X:\\USER.BBS, errno 5)"}},
      {{HostOp::Read, "USER.BBS", 2}, {"scan_started(3, 16 Dec 26)", "user_file_corrupt(X:\\USER.BBS, 3, 1, 720, 240)"}},
      {{HostOp::Alloc, "", 1}, {"scan_started(3, 16 Dec 26)", "sort_memory_short()"}},
  };
  for (const auto& c : cases) {
    run.faults = {c.fault};
    const RunOutcome out = run({"X:"});
    EXPECT_EQ(out.code, 5) << c.told.back();
    EXPECT_EQ(out.events, c.told);
    EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  }
  run.faults.clear();
  std::filesystem::remove(dir.file("USER.BBS"));
  const RunOutcome none = run({"X:"});
  EXPECT_EQ(none.code, 5);
  EXPECT_EQ(none.events, std::vector<std::string>{"user_file_unopenable(X:\\USER.BBS, errno 2, false)"});
}

}  // namespace
