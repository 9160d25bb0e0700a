// A buffered text stream for the printed listing. Every line feed written
// goes out as carriage return and line feed; every other byte unchanged.
// The stream ends up in a file, or, for the printer names PRN, LPT1, LPT2
// and LPT3 (any case, an optional colon), in the system's print spooler.
#ifndef DRAVELOK_PLATFORM_PRINT_STREAM_H_
#define DRAVELOK_PLATFORM_PRINT_STREAM_H_

#include <cstddef>
#include <string>

#include "platform/host/host.h"

struct PrintStream {
  Host* host = nullptr;
  HostFile file;            // the listing file, when it goes to one
  HostHandle spooler_pipe;  // the pipe to the spooler, when it goes there
  int spooler_pid = -1;     // above 0 while a spooler job is open
  std::string pending;      // translated bytes not yet handed over
  HostError error;          // the first write that failed; nothing is written after it
};

/// True for PRN, LPT1, LPT2 and LPT3, in any case, with an optional colon.
bool is_printer_name(const char* name);

/// Opens `dos_name` (a printer name or a file, created or emptied).
/// Returns the new stream, or null when it cannot be opened.
PrintStream* print_stream_open(Host& host, const char* dos_name, HostError* err);

/// Formats like printf into the stream. A write that fails is kept for
/// print_stream_close to report.
void print_stream_printf(PrintStream* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void print_stream_write(PrintStream* stream, const char* bytes, size_t length);

/// Hands over what is buffered, closes the stream, waits for a spooler and
/// releases the stream. Returns why the listing did not arrive whole (a
/// write that failed, a spooler that ended in failure), or nothing.
std::string print_stream_close(PrintStream* stream);

#endif  // DRAVELOK_PLATFORM_PRINT_STREAM_H_
