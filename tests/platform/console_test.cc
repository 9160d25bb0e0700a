#include "platform/console.h"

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

}  // namespace
