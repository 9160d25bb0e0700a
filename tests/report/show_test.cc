// dravelok-show: a user file and an archive, listed as a table, CSV and
// JSON that other programs can take; files it cannot list whole refused.
#include "report/show.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "support/board.h"

namespace {

struct Files : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    write_file(dir.file("USER.BBS"),
               join({make_record({.name = "Sysop", .priv = 10, .lastread_ptr = 0, .days_ago = 0}, 240),
                     make_record({.name = "Smith, \"Jo\"", .city = "Z\x81rich\x07", .credit = 5, .debit = 130,
                                  .keys = 0x101, .days_ago = 12},
                                 240, 1)}));
    write_file(dir.file("USER.RMV"), stamped(make_record({.name = "Gone", .city = "Oslo", .flags = 2}, 240, 2)));
  }
  ShowFile check(const std::string& name, uint32_t size = 0) {
    ShowFile f;
    std::string why;
    EXPECT_TRUE(inspect_user_file(dir.file(name), size, &f, &why)) << why;
    return f;
  }
  std::string list(const std::string& name, ShowFormat format, const std::string& filter = "") {
    std::string out;
    std::string why;
    EXPECT_TRUE(show_users(check(name), format, filter, true, true, [&](const std::string& s) { out += s; }, &why));
    return out;
  }
};

TEST_F(Files, TableCsvAndJson) {
  {
    ScopedSeam seam;
    seam.seam.console_utf8 = 1;
    console_begin();
    list("USER.RMV", ShowFormat::Table);
    EXPECT_TRUE(contains(seam.console, "    0 Gone                           Oslo                     16 Dec 26 Normal"))
        << seam.console;
    EXPECT_TRUE(contains(seam.console, " p     0\n"));
  }
  {
    ScopedSeam seam;
    seam.seam.console_utf8 = 1;
    console_begin();
    list("USER.BBS", ShowFormat::Table, "SMITH");
    EXPECT_TRUE(contains(seam.console, "    1 Smith, \"Jo\"")) << seam.console;
    EXPECT_TRUE(contains(seam.console, "Zürich•")) << "code page 437 shown, the bell as its glyph";
    EXPECT_FALSE(contains(seam.console, "Sysop")) << "--name filters";
  }
  ScopedSeam clock;  // days away count from the tests' own today
  const std::string csv = list("USER.BBS", ShowFormat::Csv);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "file,position,name,city,archived,level,last_call,days_away,calls,keys,balance,permanent,lastread");
  EXPECT_TRUE(contains(csv, ",1,\"Smith, \"\"Jo\"\"\",Zürich•,,Normal,2026-12-04,12,20,1a,-1.25,no,0\r\n")) << csv;
  const auto json = nlohmann::json::parse(list("USER.RMV", ShowFormat::Json));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["name"], "Gone");
  EXPECT_EQ(json[0]["city"], "Oslo");
  EXPECT_EQ(json[0]["archived"], "16 Dec 26");
  EXPECT_EQ(json[0]["permanent"], true);
  EXPECT_EQ(json[0]["position"], 0);
}

TEST_F(Files, WhatCannotBeListedWholeIsRefused) {
  write_file(dir.file("TORN.BBS"), std::vector<uint8_t>(read_file(dir.file("USER.BBS")).size() + 7, 0));
  auto small = read_file(dir.file("USER.BBS"));
  small[161] = 9;  // 180-byte records
  write_file(dir.file("SMALL.BBS"), small);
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
    EXPECT_FALSE(inspect_user_file(dir.file(c.file), c.size, &f, &why)) << c.file;
    EXPECT_TRUE(contains(why, c.says)) << why;
    EXPECT_TRUE(contains(why, c.file)) << "the file is named";
  }
  // An archive without its user file beside it has no record size.
  std::filesystem::remove(dir.file("USER.BBS"));
  ShowFile f;
  std::string why;
  EXPECT_FALSE(inspect_user_file(dir.file("USER.RMV"), 0, &f, &why));
  EXPECT_TRUE(inspect_user_file(dir.file("USER.RMV"), 240, &f, &why));
  // An archive, though, grows past what a user file may hold.
  std::filesystem::rename(dir.file("HUGE.BBS"), dir.file("USER.RMV"));
  EXPECT_TRUE(inspect_user_file(dir.file("USER.RMV"), 240, &f, &why)) << why;
  EXPECT_EQ(f.count, 65536u);
}

}  // namespace
