// Code page 437, the board's character set, and UTF-8.
#ifndef DRAVELOK_PLATFORM_CP437_H_
#define DRAVELOK_PLATFORM_CP437_H_

#include <cstdint>
#include <string>

/// The UTF-8 form of a code page 437 character, control characters as
/// their glyphs (0x01 is ☺, 0x7F is ⌂; 0x00 a blank).
const char* cp437_glyph(uint8_t c);

/// The UTF-8 form of code page 437 text.
std::string cp437_to_utf8(const std::string& text);

/// The code page 437 form of UTF-8 text; false when a character has none.
bool utf8_to_cp437(const std::string& text, std::string* out);

#endif  // DRAVELOK_PLATFORM_CP437_H_
