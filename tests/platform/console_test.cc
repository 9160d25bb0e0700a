#include "platform/console.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

TEST(Console, Cp437HighBytesBecomeUtf8OnlyInUtf8Locales) {
  const std::string frame = "\xC9\xCD\xBB\xB9\xCC\xBA\xC8\xBC";
  const std::string text = "Z\x81rich " + frame + " \xE1\xFF";
  {
    TestHost s;
    s.host.utf8 = 1;
    Console c(s.host, "dravelok");
    c.printf("%s", text.c_str());
    EXPECT_EQ(s.console, "Zürich ╔═╗╣╠║╚╝ ß\u00a0");
  }
  {
    TestHost s;
    Console c(s.host, "dravelok");
    c.printf("%s|%d", text.c_str(), 42);
    // The bytes stay, but for those a terminal would take as controls.
    EXPECT_EQ(s.console, "Z?rich " + frame + " \xE1\xFF|42");
  }
}

TEST(Console, LongOutputIsNotCut) {
  TestHost s;
  const std::string long_text(3000, 'q');
  s.out->printf("<%s>", long_text.c_str());
  EXPECT_EQ(s.console, "<" + long_text + ">");
}

// Names and paths come from files callers and the board account write, and
// arguments from wherever they were pasted: none may steer the terminal,
// with seven-bit controls or with the eight-bit ones (0x80-0x9F: CSI, OSC).
TEST(Console, ForeignTextNeverReachesTheTerminalAsControlCharacters) {
  TempDir dir;
  // The areas' directories are there, their lastread files are not: the
  // pass reports the names and goes on.
  std::filesystem::create_directories(dir.file("A\x1B[2J"));
  std::filesystem::create_directories(dir.file("B\x9B""31m"));
  const std::string hostile = "Bad\x1B]0;owned\x07Name\x7F";
  write_file(dir.file("USER.BBS"),
             join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                   make_record({.name = hostile, .times = 1, .keys = 1, .days_ago = 90}, 240, 1),
                   make_record({.name = "Z\x81rich\x1B[2J", .times = 1, .days_ago = 90}, 240, 2),
                   make_record({.name = "Csi\x9B""31mOsc\x9D""0;t", .times = 1, .keys = 2, .days_ago = 90}, 240, 3)}));
  write_file(dir.file("AREA.DAT"), join({make_area(200, 1, "X:\\A\x1B[2J", true), make_area(200, 1, "X:\\B\x9B""31m")}));
  const std::vector<std::string> args = {"X:", "/30", "/T"};
  // Typed arguments that are refused, shown as they were typed.
  const std::vector<std::string> typed = {"X:", "/30", "/T", "\xE2\x80\x93T\x1B", "\x9B\xFF\xFE", "\xC2\x9B"};
  const struct {
    int utf8;
    std::vector<std::string> expect;
  } modes[] = {
      {0, {"(#1) Bad?]0;owned?Name?  suppressed", "\n   2 Normal 00000000 times=1    away=90   ", "Z?rich?[2J",
           "Csi?31mOsc?0;t", "\nCould not open X:\\A?[2J\\LASTREAD.BBS", "\nCould not open X:\\B?31m\\LASTREAD.BBS",
           "'\xE2\x80\x93T?' ignored", "'\?\?\?' ignored", "'?' ignored"}},
      {1, {"(#1) Bad←]0;owned•Name⌂  suppressed", "Zürich←[2J", "Csi¢31mOsc¥0;t",
           "\nCould not open X:\\A←[2J\\LASTREAD.BBS", "\nCould not open X:\\B¢31m\\LASTREAD.BBS", "'–T←' ignored",
           "'\?\?\?' ignored", "'?' ignored"}},
  };
  for (const auto& m : modes) {
    TestRun run;
    run.drive_x = dir.path;
    run.console_utf8 = m.utf8;
    RunOutcome out = run(args);
    const RunOutcome refused = run(typed);
    out.console += refused.console;
    out.errors += refused.errors;
    for (const auto& e : m.expect) EXPECT_TRUE(contains(out.console, e)) << m.utf8 << ": " << e << "\n" << out.console;
    // Only the program's own line feeds and bells remain; no raw 0x9B or
    // 0x9D from the files, on either stream.
    for (const std::string* text : {&out.console, &out.errors}) {
      for (char c : *text) {
        if (c != '\n' && c != '\a') {
          EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
        }
      }
      EXPECT_FALSE(contains(*text, "Csi\x9B") || contains(*text, "Osc\x9D") || contains(*text, "B\x9B")) << *text;
    }
    // A lastread file missing from a directory that exists is nothing to
    // reset, and nothing for standard error.
    EXPECT_FALSE(contains(out.errors, "LASTREAD.BBS")) << out.errors;
  }
}

}  // namespace
