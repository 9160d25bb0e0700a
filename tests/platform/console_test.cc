#include "platform/console.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

TEST(Console, Cp437HighBytesBecomeUtf8OnlyInUtf8Locales) {
  const std::string frame = "\xC9\xCD\xBB\xB9\xCC\xBA\xC8\xBC";
  const std::string text = "Z\x81rich " + frame + " \xE1\xFF";
  {
    ScopedSeam s;
    s.seam.console_utf8 = 1;
    console_begin();
    console_printf("%s", text.c_str());
    EXPECT_EQ(s.console, "Zürich ╔═╗╣╠║╚╝ ß\u00a0");
  }
  {
    ScopedSeam s;
    s.seam.console_utf8 = 0;
    console_begin();
    console_printf("%s|%d", text.c_str(), 42);
    EXPECT_EQ(s.console, text + "|42");
  }
}

TEST(Console, LongOutputIsNotCut) {
  ScopedSeam s;
  const std::string long_text(3000, 'q');
  console_printf("<%s>", long_text.c_str());
  EXPECT_EQ(s.console, "<" + long_text + ">");
}

// Names and paths come from files callers and the board account write, and
// arguments from wherever they were pasted: none may steer the terminal.
TEST(Console, ForeignTextNeverReachesTheTerminalAsControlCharacters) {
  TempDir dir;
  // The area's directory is there, its lastread file is not: the pass
  // reports the name and goes on.
  std::filesystem::create_directories(dir.file("A\x1B[2J"));
  const std::string hostile = "Bad\x1B]0;owned\x07Name\x7F";
  write_file(dir.file("USER.BBS"),
             join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                   make_record({.name = hostile, .times = 1, .keys = 1, .days_ago = 90}, 240, 1),
                   make_record({.name = "Z\x81rich\x1B[2J", .times = 1, .days_ago = 90}, 240, 2)}));
  write_file(dir.file("AREA.DAT"), make_area(200, 1, "X:\\A\x1B[2J", true));
  const std::vector<std::string> args = {"X:", "/30", "/T", "\xE2\x80\x93T\x1B"};
  const struct {
    int utf8;
    std::vector<std::string> expect;
  } modes[] = {
      {0, {"(#1) Bad?]0;owned?Name?  suppressed", "\n   2 Normal 00000000 times=1    away=90   ", "Z\x81rich?[2J",
           "\nCould not open X:\\A?[2J\\LASTREAD.BBS", "'\xE2\x80\x93T?' ignored"}},
      {1, {"(#1) Bad←]0;owned•Name⌂  suppressed", "Zürich←[2J", "\nCould not open X:\\A←[2J\\LASTREAD.BBS",
           "'–T←' ignored"}},
  };
  for (const auto& m : modes) {
    TestRun run;
    run.drive_x = dir.path;
    run.console_utf8 = m.utf8;
    const RunOutcome out = run(args);
    for (const auto& e : m.expect) EXPECT_TRUE(contains(out.console, e)) << m.utf8 << ": " << e << "\n" << out.console;
    // Only the program's own line feeds and bells remain.
    for (char c : out.console) {
      if (c != '\n' && c != '\a') {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
      }
    }
  }
}

}  // namespace
