// Small text helpers shared by the console, the listing and the command line.
#ifndef DRAVELOK_PLATFORM_TEXT_H_
#define DRAVELOK_PLATFORM_TEXT_H_

#include <cstdarg>
#include <string>

/// The text that vprintf would write for `format` and `args`; empty when
/// the format cannot be applied.
std::string format_text(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// Upper-case form of an ASCII letter; every other byte unchanged.
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

/// The text with its ASCII letters in capitals: two names that match
/// case-blind (ASCII letters) are equal so.
inline std::string ascii_upper_text(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

/// Whether two texts are equal once `upper` has put every byte of both in
/// capitals.
bool equal_blind(const std::string& a, const std::string& b, char (*upper)(char));

/// Whether two texts are equal case-blind (ASCII letters).
inline bool ascii_equal_blind(const std::string& a, const std::string& b) { return equal_blind(a, b, ascii_upper); }

#endif  // DRAVELOK_PLATFORM_TEXT_H_
