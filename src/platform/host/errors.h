// What the host layer's operations return, and the operations an error
// names (those a test host may fail among them).
//
// Return convention: functions returning HostError give a false value on
// success and the system's error otherwise; its words() say why.
#ifndef DRAVELOK_PLATFORM_HOST_ERRORS_H_
#define DRAVELOK_PLATFORM_HOST_ERRORS_H_

#include <cstdint>

#include "platform/host/error_numbers.h"

/// The operations of the layer, as an error names the one that failed. A
/// test host may fail, shorten or stop at those up to List (see FaultHost);
/// the rest only name errors.
enum class HostOp : uint8_t {
  Open,   // a file, a directory anchored, a second handle on a file
  Read,
  Write,  // a write, an append, a batch, a copy, the spooler's pipe
  Size,
  Truncate,
  Sync,   // a file, its file system, or a flush behind its writer
  SyncDir,
  Remove,  // a file or a directory
  Rename,  // with or without replacing
  Alloc,
  Spawn,
  Lock,
  Stat,   // the identity of a file or a name, the owner of a directory
  Owner,  // a change of owner or of the process's account
  MakeDir,
  List,   // the names in a directory
  Resolve,   // a name looked up: its path, an entry matched case-blind
  Trust,     // the trusted walk of a run as root, and the board's account
  Access,    // whether the process may create files in a directory
  Redirect,  // standard output sent to a file
  None,      // an error raised above the layer, or no error
};

/// An operating-system error as it leaves the host layer; 0 is none.
///
/// A host's error names the operation of the host that failed (`op`, by
/// the operation called, not by the step inside it: an open whose name
/// cannot be resolved is an Open); the number stays the system's, since
/// the words of every message follow from it alone. Two errors compare by
/// their number only, as a test compares what an operation returned with
/// the errno it expects: `op` is asked for by name.
struct [[nodiscard]] HostError {
  int code = 0;  // the system's number: what a test host injects and tests compare
  HostOp op = HostOp::None;
  constexpr HostError() = default;
  constexpr HostError(int c) : code(c) {}  // NOLINT: the layer speaks errno
  /// A failure of `o`; no error (0) names no operation.
  constexpr HostError(HostOp o, int c) : code(c), op(c != 0 ? o : HostOp::None) {}
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError& other) const { return code == other.code; }
  /// The same error as a failure of `o`: what an operation returns when a
  /// step inside it failed.
  constexpr HostError as(HostOp o) const { return HostError(o, code); }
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

/// Short human-readable name of an operation, for test diagnostics.
const char* host_op_name(HostOp op);

#endif  // DRAVELOK_PLATFORM_HOST_ERRORS_H_
