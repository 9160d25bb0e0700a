// The host's print spooler.
#ifndef DRAVELOK_PLATFORM_HOST_SPOOLER_H_
#define DRAVELOK_PLATFORM_HOST_SPOOLER_H_

#include <cstddef>

#include "platform/host/errors.h"
#include "platform/host/files.h"

class HostSpooler {
 public:
  virtual ~HostSpooler() = default;
  /// Starts the print spooler ("lp -s -o raw", found on PATH, no shell)
  /// with a pipe on its standard input. *pipe receives the pipe's writing end.
  virtual HostError spawn_spooler(HostHandle* pipe, int* pid) = 0;
  /// Writes all bytes to the spooler's pipe.
  virtual HostError write_fd(HostHandle pipe, const void* buffer, size_t length) = 0;
  /// Closes the pipe and waits for the spooler to end. Returns its exit
  /// status, 128 + the signal that ended it, or -1 when it cannot be told.
  virtual int finish_spooler(HostHandle pipe, int pid) = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_SPOOLER_H_
