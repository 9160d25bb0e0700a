// Code page 437, the board's character set, and UTF-8.
#ifndef DRAVELOK_PLATFORM_CP437_H_
#define DRAVELOK_PLATFORM_CP437_H_

#include <cstddef>
#include <cstdint>
#include <string>

/// The UTF-8 form of a code page 437 character, control characters as
/// their glyphs (0x01 is ☺, 0x7F is ⌂; 0x00 a blank).
const char* cp437_glyph(uint8_t c);

/// The UTF-8 form of code page 437 text.
std::string cp437_to_utf8(const std::string& text);

/// The code page 437 form of UTF-8 text; false when a character has none
/// or the text is not valid UTF-8.
bool utf8_to_cp437(const std::string& text, std::string* out);

/// The length of the valid UTF-8 character at p (in text that ends with a
/// NUL) and its code point; 0 when the bytes are no such character
/// (overlong, a surrogate, past U+10FFFF, or cut short).
size_t utf8_character(const unsigned char* p, uint32_t* code);

/// Whether the whole text is valid UTF-8.
bool is_utf8(const std::string& text);

/// A name the terminal typed, in code page 437. Valid UTF-8 is decoded;
/// false when it holds a character code page 437 lacks (a name that
/// matches nobody). Anything else is taken as code page 437 bytes as
/// they stand.
bool typed_to_cp437(const std::string& typed, std::string* out);

/// The capital of a code page 437 letter that has both cases (A-Z, Ç, Ü,
/// É, Ä, Å, Æ, Ö, Ñ); every other byte unchanged.
char cp437_upper(char c);

/// Whether two code page 437 texts are equal but for the case of those
/// letters.
bool cp437_equal_blind(const std::string& a, const std::string& b);

/// A code page 437 text with those letters in capitals: the one folding of
/// case every program of the package compares names by.
std::string cp437_upper_text(std::string text);

#endif  // DRAVELOK_PLATFORM_CP437_H_
