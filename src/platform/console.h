// Console output: formatted text to standard output.
//
// The program's own bytes are code page 437. When the locale's character
// set is UTF-8, bytes 0x80-0xFF are written as the UTF-8 form of their
// code page 437 character; otherwise every byte passes unchanged.
#ifndef DRAVELOK_PLATFORM_CONSOLE_H_
#define DRAVELOK_PLATFORM_CONSOLE_H_

#include <cstddef>

/// Decides from the locale (or the seam) whether to translate; call once
/// per run before the first output.
void console_begin();

/// Formats like printf and writes the result.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes `length` bytes as they are (subject to the translation above).
void console_write(const char* bytes, size_t length);

/// Hands buffered output to the system.
void console_flush();

#endif  // DRAVELOK_PLATFORM_CONSOLE_H_
