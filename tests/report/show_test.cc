// dravelok-show: a user file and an archive, listed as a table, CSV and
// JSON that other programs can take; files it cannot list whole refused.
#include "report/show.h"
#include "report/summary.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "support/board.h"

namespace {

// Each test gets a fresh temporary directory holding a two-record user file and a one-record
// archive, under a clock pinned to 16 December 2026. check() inspects a file into a ShowFile, and
// list() passes that to show_users and hands back the text sent to the callback, so inspection has
// to succeed before anything is listed. Tests overwrite or remove the fixture's files freely,
// since none are shared between tests. The summary test at the end builds its own board, inspects
// it the same way and passes the result to summarize, summary_json and summary_csv.
struct Files : ::testing::Test {
  TempDir dir;
  SystemHost system;
  FaultHost host{system};  // days away count from the tests' own today
  void SetUp() override {
    host.fixed_now = kTestNow;
    host.fixed_utc_offset = 0;
    // The second record holds the awkward cases: quotes and a comma in the name, a code page 437
    // letter and a control byte in the city, credit 5 against debit 130 for a balance of -1.25,
    // and keys 0x101 (bits 0 and 8), shown as "1a".
    write_file(dir.file("USER.BBS"),
               join({make_record({.name = "Sysop", .priv = 10, .lastread_ptr = 0, .keys = 0xFFFFFFFFu, .days_ago = 0}, 240),
                     make_record({.name = "Smith, \"Jo\"", .city = "Z\x81rich\x07", .credit = 5, .debit = 130,
                                  .keys = 0x101, .days_ago = 12},
                                 240, 1)}));
    write_file(dir.file("USER.RMV"), stamped(make_record({.name = "Gone", .city = "Oslo", .flags = 2}, 240, 2)));
  }
  // Size 0 leaves the record size to be found from the user file, which for USER.RMV is the
  // USER.BBS beside it. A failure is reported with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  ShowFile check(const std::string& name, uint32_t size = 0) {
    ShowFile f;
    std::string why;
    EXPECT_TRUE(inspect_user_file(host, dir.file(name), size, &f, &why)) << why;
    return f;
  }
  // A table goes to the console given; CSV and JSON come back.
  std::string list(const std::string& name, ShowFormat format, const std::string& filter = "",
                   TestHost* table = nullptr) {
    // Stands in when no console is passed, so show_users has one to write to for CSV and JSON too.
    TestHost quiet;
    std::string out;
    std::string why;
    Console& console = table != nullptr ? *table->out : *quiet.out;
    EXPECT_TRUE(show_users(console, check(name), format, filter, true, true, [&](const std::string& s) { out += s; }, &why));
    return out;
  }
};

// --name folds case as the restore does, the accented letters of the code
// page included, and reads what a terminal typed as UTF-8.
TEST_F(Files, NameFilterFoldsCaseAsTheRestoreDoes) {
  write_file(dir.file("USER.RMV"), join({stamped(make_record({.name = "bj\x94rn"}, 240, 2)),
                                         stamped(make_record({.name = "Bjorn"}, 240, 3))}));
  const struct {
    const char* filter;
    size_t found;
  } cases[] = {
      {"BJ\xC3\x96RN", 1},  // BJÖRN, typed in UTF-8
      {"bj\xC3\xB6", 1},    // bjö
      {"BJ\x99RN", 1},       // BJÖRN in code page 437 bytes
      {"BJORN", 1},           // the other user only
      {"J\xC3\xB8", 0},     // ø: no letter of the code page
      {"bj", 2},
  };
  for (const auto& c : cases) {
    const auto json = nlohmann::json::parse(list("USER.RMV", ShowFormat::Json, c.filter));
    EXPECT_EQ(json.size(), c.found) << c.filter;
  }
}

TEST_F(Files, TableCsvAndJson) {
  {
    TestHost th;
    th.utf8(true);
    list("USER.RMV", ShowFormat::Table, "", &th);
    EXPECT_TRUE(contains(th.console, "    0 Gone                           Oslo                     16 Dec 26 Normal"))
        << th.console;
    EXPECT_TRUE(contains(th.console, " p     0    0.00\n"));
  }
  {
    TestHost th;
    th.utf8(true);
    list("USER.BBS", ShowFormat::Table, "SMITH", &th);
    EXPECT_TRUE(contains(th.console, "    1 Smith, \"Jo\"")) << th.console;
    EXPECT_TRUE(contains(th.console, "Zürich•")) << "code page 437 shown, the bell as its glyph";
    EXPECT_FALSE(contains(th.console, "Sysop")) << "--name filters";
  }
  {
    // Every key held: the row stays as wide as the header.
    TestHost th;
    list("USER.BBS", ShowFormat::Table, "SYSOP", &th);
    const std::string& out = th.console;
    const size_t header = out.find('\n') + 1;
    const size_t row = out.find('\n', header) + 1;
    ASSERT_NE(row, std::string::npos);
    EXPECT_TRUE(contains(out, " 12345678abcdefghijklmnopqrstuvwx ")) << out;
    EXPECT_EQ(out.find("Balance", header) + 7 - header, out.find("0.00", row) + 4 - row) << out;
    EXPECT_EQ(out.find('\n', header) - header, out.find('\n', row) - row) << out;
  }
  const std::string csv = list("USER.BBS", ShowFormat::Csv);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "file,position,name,city,archived,level,last_call,days_away,calls,keys,balance,permanent,lastread,"
            "balance_listed");
  // A debit above the credit: -1.25, which the run's console and listing
  // show as the board's 16-bit arithmetic gives it, 654.11.
  EXPECT_TRUE(contains(csv, ",1,\"Smith, \"\"Jo\"\"\",Zürich•,,Normal,2026-12-04,12,20,1a,-1.25,no,0,654.11\r\n")) << csv;
  const auto json = nlohmann::json::parse(list("USER.RMV", ShowFormat::Json));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["name"], "Gone");
  EXPECT_EQ(json[0]["city"], "Oslo");
  EXPECT_EQ(json[0]["archived"], "2026-12-16");
  EXPECT_EQ(json[0]["permanent"], true);
  EXPECT_EQ(json[0]["position"], 0);
  const auto users = nlohmann::json::parse(list("USER.BBS", ShowFormat::Json));
  EXPECT_EQ(users[1]["balance"], -1.25) << "a number, not a text";
  EXPECT_EQ(users[1]["balance_listed"], 654.11);
}

// The stamp's date in CSV and JSON is ISO; one that names no date stays as
// stored rather than become another day.
TEST_F(Files, ArchiveDatesAsIso) {
  // Two-digit years 80, 93 and 96 belong to the 1900s, 26 to the 2000s. 29 February converts for
  // 1996 but stays as stored for 25, as 2025 is no leap year.
  const struct {
    const char* stamp;
    const char* shown;
  } cases[] = {
      {"16 Dec 26", "2026-12-16"}, {"05 Mar 93", "1993-03-05"}, {"01 Jan 80", "1980-01-01"},
      {"29 Feb 96", "1996-02-29"}, {"29 Feb 25", "29 Feb 25"},  {"31 Apr 99", "31 Apr 99"},
      {"16 Dek 26", "16 Dek 26"},  {"1x Dec 26", "1x Dec 26"},  {"45 Dec 26", "45 Dec 26"},
  };
  for (const auto& c : cases) {
    auto record = stamped(make_record({.name = "Gone"}, 240));
    // The date takes nine bytes from offset 62, after the stamp's " RMV: " mark. Copying exactly
    // nine leaves out the literal's closing NUL and the byte at 71 alone.
    std::memcpy(record.data() + 62, c.stamp, 9);
    write_file(dir.file("USER.RMV"), record);
    const std::string csv = list("USER.RMV", ShowFormat::Csv);
    EXPECT_TRUE(contains(csv, std::string(",Gone,Springfield,") + c.shown + ",")) << c.stamp << "\n" << csv;
  }
}

TEST_F(Files, WhatCannotBeListedWholeIsRefused) {
  // 2 * 240 + 7 = 487 bytes, which leaves a remainder of 7.
  write_file(dir.file("TORN.BBS"), std::vector<uint8_t>(read_file(dir.file("USER.BBS")).size() + 7, 0));
  auto small = read_file(dir.file("USER.BBS"));
  // The byte at 161 counts units of 20 bytes, so 9 means 180. The file is still 480 bytes, no
  // multiple of 180 either, yet the message expected is the one about short records.
  small[161] = 9;  // 180-byte records
  write_file(dir.file("SMALL.BBS"), small);
  // One record more than the 65535 a user file may hold.
  write_file(dir.file("HUGE.BBS"), std::vector<uint8_t>(65536 * 240, 0));
  const struct {
    std::string file;
    uint32_t size;
    const char* says;
  } cases[] = {
      {"TORN.BBS", 240, "not a whole number of 240-byte records"},
      {"SMALL.BBS", 0, "records of 180 bytes are shorter than the 240 bytes read for each"},
      {"USER.BBS", 220, "records of 220 bytes are shorter than the 240 bytes read for each"},
      {"NONE.BBS", 240, "No such file"},
      {"HUGE.BBS", 240, "more than 65535 records"},
  };
  for (const auto& c : cases) {
    ShowFile f;
    std::string why;
    EXPECT_FALSE(inspect_user_file(host, dir.file(c.file), c.size, &f, &why)) << c.file;
    EXPECT_TRUE(contains(why, c.says)) << why;
    EXPECT_TRUE(contains(why, c.file)) << "the file is named";
  }
  // An archive without its user file beside it has no record size.
  std::filesystem::remove(dir.file("USER.BBS"));
  ShowFile f;
  std::string why;
  // With size 0 there is nothing left to take the record size from; giving 240 outright makes the
  // same archive acceptable.
  EXPECT_FALSE(inspect_user_file(host, dir.file("USER.RMV"), 0, &f, &why));
  EXPECT_TRUE(inspect_user_file(host, dir.file("USER.RMV"), 240, &f, &why));
  // An archive, though, grows past what a user file may hold.
  std::filesystem::rename(dir.file("HUGE.BBS"), dir.file("USER.RMV"));
  EXPECT_TRUE(inspect_user_file(host, dir.file("USER.RMV"), 240, &f, &why)) << why;
  // 65536 does not fit in 16 bits, so a narrower count would show 0 here.
  EXPECT_EQ(f.count, 65536u);
}

}  // namespace

namespace {

// The planning view on a board whose answer is known by construction.
TEST(Summary, CountsByLevelAndTimeAwayAndWhatLimitsWouldDo) {
  TempDir dir;
  TestHost clock;
  Host& host = clock.host;
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240)};
  // Normal users away 10, 40, 100, 200, 400 and 800 days; two one-timers;
  // the one away 400 days holds a key, the one away 800 is permanent.
  for (int days : {10, 40, 100, 200}) records.push_back(make_record({.priv = 2, .days_ago = days}, 240, days));
  records.push_back(make_record({.priv = 2, .keys = 1, .days_ago = 400}, 240, 400));
  records.push_back(make_record({.priv = 2, .flags = 2, .days_ago = 800}, 240, 800));
  records.push_back(make_record({.priv = -2, .times = 1, .days_ago = 70}, 240, 70));
  records.push_back(make_record({.priv = 5, .times = 1, .credit = 9, .days_ago = 95}, 240, 95));
  write_file(dir.file("USER.BBS"), join(records));
  ShowFile f;
  std::string why;
  ASSERT_TRUE(inspect_user_file(host, dir.file("USER.BBS"), 0, &f, &why)) << why;
  RunSettings limits;
  limits.level_days[2 - kLowestLimitedLevel] = 90;  // /D90N
  limits.one_timer_days = 60;      // /60
  Summary s;
  ASSERT_TRUE(summarize({f}, &limits, &s, &why)) << why;
  // The Twit row holds nobody but shows the one-timer the run takes from
  // that level, who is counted in the One-time callers row.
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_EQ(s.rows[0].level, "Twit");
  EXPECT_EQ(s.rows[1].level, "Normal");
  EXPECT_EQ(s.rows[2].level, "Sysop");
  EXPECT_EQ(s.rows[3].level, "One-time callers");
  EXPECT_EQ(s.rows[0].counts.users, 0u);
  EXPECT_EQ(s.rows[0].counts.would_archive, 0u);
  EXPECT_EQ(s.rows[0].counts.one_timers_archived, 1u);
  const SummaryCounts& normal = s.rows[1].counts;
  EXPECT_EQ(normal.users, 6u);
  const uint64_t away[6] = {5, 4, 4, 3, 2, 1};  // beyond 30, 60, 90, 180, 365, 730
  for (int i = 0; i < 6; ++i) EXPECT_EQ(normal.away[i], away[i]) << kAwayLimits[i];
  EXPECT_EQ(normal.would_archive, 2u);  // 100 and 200 days
  EXPECT_EQ(normal.kept_keys, 1u);
  EXPECT_EQ(normal.kept_permanent, 1u);
  EXPECT_EQ(normal.one_timers_archived, 0u);
  EXPECT_EQ(s.rows[3].counts.would_archive, 1u);
  EXPECT_EQ(s.rows[3].counts.one_timers_archived, 0u);
  EXPECT_EQ(s.rows[3].counts.kept_netmail, 1u);
  EXPECT_EQ(s.total.users, 9u);
  EXPECT_EQ(s.total.would_archive, 3u);
  EXPECT_EQ(s.total.one_timers_archived, s.rows[3].counts.would_archive);

  const auto json = nlohmann::json::parse(summary_json(s));
  EXPECT_EQ(json["levels"][1]["level"], "Normal");
  EXPECT_EQ(json["levels"][1]["away"]["365"], 2);
  EXPECT_EQ(json["levels"][0]["one_timers_archived"], 1);
  EXPECT_EQ(json["total"]["would_archive"], 3);
  const std::string csv = summary_csv(s);
  EXPECT_TRUE(csv.starts_with("level,users,away_30,away_60,away_90,away_180,away_365,away_730,would_archive,"
                              "one_timers_archived,kept_netmail,kept_permanent,kept_keys\r\n"));
  EXPECT_TRUE(contains(csv, "\r\nNormal,6,5,4,4,3,2,1,2,0,0,1,1\r\n")) << csv;
  EXPECT_TRUE(contains(csv, "\r\nTwit,0,0,0,0,0,0,0,0,1,0,0,0\r\n")) << csv;
  EXPECT_TRUE(contains(csv, "\r\nTotal,9,")) << csv;
  // Without limits, no such columns or keys.
  ASSERT_TRUE(summarize({f}, nullptr, &s, &why));
  EXPECT_FALSE(contains(summary_csv(s), "would_archive"));
  EXPECT_FALSE(nlohmann::json::parse(summary_json(s))["total"].contains("would_archive"));
}

}  // namespace
