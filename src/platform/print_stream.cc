/*
 * Collects the printed listing in memory and hands it on in large blocks, to a file or to a
 * spooler job as the name given at opening decides. Written text waits in `pending` until a write
 * fills it to the threshold or the stream is closed. Closing must come last, since it flushes the
 * rest, collects the spooler's status and frees the stream.
 */
#include "platform/print_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "platform/text.h"

namespace {

constexpr size_t kFlushAt = 64 * 1024;

// A listing that cannot be written is not worth stopping the run for, but
// the operator must hear that it is incomplete: the first failure is kept,
// and nothing is written after it, so the listing ends where it broke off.
void flush(PrintStream* stream) {
  if (stream->pending.empty()) return;
  if (!stream->error) {
    stream->error = stream->spooler_pid > 0
                        ? stream->host->write_fd(stream->spooler_pipe, stream->pending.data(), stream->pending.size())
                        : stream->host->append(&stream->file, stream->pending.data(), stream->pending.size());
  }
  // Emptied after a failure too, so that a long run with a broken listing does not pile up text in
  // memory.
  stream->pending.clear();
}

}  // namespace

bool is_printer_name(const char* name) {
  char upper[8] = {};
  size_t n = std::strlen(name);
  if (n > 0 && name[n - 1] == ':') --n;
  // "LPT1:" counts as four once its colon is dropped; the limit also leaves `upper`, eight zeroed
  // bytes, a terminator after the copied letters.
  if (n < 3 || n > 4) return false;
  for (size_t i = 0; i < n; ++i) upper[i] = ascii_upper(name[i]);
  return std::strcmp(upper, "PRN") == 0 || std::strcmp(upper, "LPT1") == 0 ||
         std::strcmp(upper, "LPT2") == 0 || std::strcmp(upper, "LPT3") == 0;
}

PrintStream* print_stream_open(Host& host, const char* dos_name, HostError* err) {
  auto* stream = new PrintStream;
  stream->host = &host;
  *err = is_printer_name(dos_name) ? host.spawn_spooler(&stream->spooler_pipe, &stream->spooler_pid)
                                   : host.open(dos_name, OpenMode::WriteTruncate, &stream->file);
  if (*err) {
    delete stream;
    return nullptr;
  }
  return stream;
}

void print_stream_write(PrintStream* stream, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\n') stream->pending += '\r';
    stream->pending += bytes[i];
  }
  if (stream->pending.size() >= kFlushAt) flush(stream);
}

void print_stream_printf(PrintStream* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  print_stream_write(stream, text.data(), text.size());
}

std::string print_stream_close(PrintStream* stream) {
  if (stream == nullptr) return {};
  flush(stream);
  std::string why = stream->error ? stream->error.words() : "";
  if (stream->spooler_pid > 0) {
    const int status = stream->host->finish_spooler(stream->spooler_pipe, stream->spooler_pid);
    // A failed write is the earlier cause, so the spooler's status is told only when there was
    // none.
    if (why.empty() && status != 0) {
      why = status < 0 ? "the print spooler (lp) could not be waited for"
                       : "the print spooler (lp) ended with status " + std::to_string(status);
    }
  }
  delete stream;
  return why;
}
