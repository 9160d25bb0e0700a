// What the host layer's operations return, and the operations a test host
// may fail.
//
// Return convention: functions returning HostError give a false value on
// success and the system's error otherwise; its words() say why.
#ifndef DRAVELOK_PLATFORM_HOST_ERRORS_H_
#define DRAVELOK_PLATFORM_HOST_ERRORS_H_

#include <cstdint>

#include "platform/host/error_numbers.h"

/// An operating-system error as it leaves the host layer; 0 is none.
struct [[nodiscard]] HostError {
  int code = 0;  // the system's number: what a test host injects and tests compare
  constexpr HostError() = default;
  constexpr HostError(int c) : code(c) {}  // NOLINT: the layer speaks errno
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
  /// No such file, or a directory on the way is missing.
  bool missing() const;
  /// Another process holds the lock.
  bool busy() const;
  /// A directory on the way is one a run as root does not go through
  /// (see HostTrust::trust_begin).
  bool untrusted() const;
  /// Why, in words, for the reason line of a message.
  const char* words() const;
};

/// Errors the program itself raises through the layer's type.
HostError host_error_changed();    // the file is not the one expected (ESTALE)
HostError host_error_io();         // a read came up short (EIO)
HostError host_error_untrusted();  // a directory on the way is not safe for root
HostError host_error_no_space();   // a write came up short (ENOSPC)

/// The operations a test host may fail, shorten or stop at (see FaultHost).
enum class HostOp : uint8_t {
  Open,
  Read,
  Write,
  Size,
  Truncate,
  Sync,
  SyncDir,
  Remove,
  Rename,
  Alloc,
  Spawn,
  Lock,
  Stat,   // the identity of a file or a name
  Owner,  // a change of owner or of the process's account
  MakeDir,
  List,   // the names in a directory
};

/// Short human-readable name of an operation, for test diagnostics.
const char* host_op_name(HostOp op);

#endif  // DRAVELOK_PLATFORM_HOST_ERRORS_H_
