// The host's console: the bytes of standard output and standard error.
#ifndef DRAVELOK_PLATFORM_HOST_CONSOLE_H_
#define DRAVELOK_PLATFORM_HOST_CONSOLE_H_

#include <cstddef>
#include <string>

#include "platform/host/errors.h"
#include "platform/host/files.h"

class HostConsole {
 public:
  virtual ~HostConsole() = default;
  /// Writes to standard output (buffered).
  virtual void write_out(const char* bytes, size_t length) = 0;
  /// Hands buffered standard output to the system; false when it could not
  /// be written (a closed pipe).
  virtual bool flush_out() = 0;
  /// From here on standard output goes to the end of `file` (opened to
  /// append), what was buffered handed first to the output before; `file`
  /// may be closed afterwards.
  virtual HostError out_to_file(HostFile* file) = 0;
  /// Writes one whole line (or lines) to standard error at once.
  virtual void write_err(const char* bytes, size_t length) = 0;
  /// Whether standard output and standard error reach the same terminal or
  /// file.
  virtual bool outputs_shared() = 0;
  /// -1: the console decides from the locale; 0: bytes pass unchanged; 1:
  /// code page 437 is written as UTF-8 (a test's choice).
  virtual int console_utf8() = 0;
  /// The character set of the locale the environment names, as the C
  /// library has it ("UTF-8", "ANSI_X3.4-1968", ...); empty when unknown.
  virtual std::string locale_codeset() = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_CONSOLE_H_
