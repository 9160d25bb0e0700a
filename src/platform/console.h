// Console output: formatted text to standard output, reasons to standard
// error, through a host.
//
// The program's own bytes are code page 437. When the locale's character
// set is UTF-8, bytes 0x80-0xFF are written as the UTF-8 form of their
// code page 437 character; otherwise every byte passes unchanged.
#ifndef DRAVELOK_PLATFORM_CONSOLE_H_
#define DRAVELOK_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>

#include "platform/host/host.h"

class Console {
 public:
  /// Decides from the locale (or the host's hint) whether to translate.
  /// With none of LC_ALL, LC_CTYPE and LANG set the console is UTF-8.
  /// `program` begins each standard error line.
  Console(Host& host, const char* program);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Whether the console writes UTF-8 (code page 437 bytes are converted).
  bool utf8() const { return utf8_; }
  Host& host() { return host_; }

  /// Formats like printf and writes the result.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Writes `length` bytes as they are (subject to the translation above).
  void write(const char* bytes, size_t length);
  /// Hands buffered output to the system. Output that could not be written
  /// (a closed pipe) is dropped; the first time, standard error says so.
  void flush();

  /// After a failure message: "dravelok: PATH: REASON" on standard error,
  /// with the path that was tried and the system's reason for `err`.
  void reason(const char* dos_name, HostError err);
  /// The same with a reason of the program's own.
  void reason(const char* dos_name, const std::string& why);
  /// Writes "dravelok: " and `marked` (made of the functions below and the
  /// program's own text) and a newline to standard error, after flushing
  /// standard output so that the two read in order.
  void note(const std::string& marked);

 private:
  void emit(const char* bytes, size_t length);

  Host& host_;
  std::string program_;
  bool utf8_ = false;
  // The last byte written, so that a line for standard error never
  // continues one of standard output's.
  char last_ = '\n';
  bool cut_told_ = false;
};

// Text that the program did not write itself never reaches the terminal
// as control characters: the functions below mark it for the console,
// which shows a control character (0x00-0x1F, 0x7F) as "?" in the C locale
// and as its code page 437 glyph in UTF-8 mode; bytes 0x80-0x9F from files
// show as "?" in the C locale. Pass the result through "%s"; the program's
// own newlines and bells stay what they are.

/// Text taken from a file (names, cities, AREA.DAT paths): code page 437.
std::string shown_file_text(const char* text);
/// The same cut or padded with blanks to `width` characters, for columns.
std::string shown_file_field(const char* text, size_t width);
/// Text the terminal typed (the command line, the environment, paths):
/// already the terminal's own, so valid UTF-8 passes unconverted; bytes
/// that are not, and C1 control characters, show as "?".
std::string shown_typed_text(const char* text);

#endif  // DRAVELOK_PLATFORM_CONSOLE_H_
