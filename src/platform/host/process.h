// The host's process: its environment and account, its signals and its
// memory.
#ifndef DRAVELOK_PLATFORM_HOST_PROCESS_H_
#define DRAVELOK_PLATFORM_HOST_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/errors.h"
#include "platform/host/files.h"

/// Whom the process works as, and what that lets it do.
class HostProcess {
 public:
  virtual ~HostProcess() = default;
  /// Value of an environment variable, or null when it is not set.
  virtual const char* getenv(const char* name) = 0;
  /// Whether the account the process runs as may create files in a
  /// directory (0), or why not.
  virtual HostError may_create_in(const char* dos_dir) = 0;
  /// Whether a file is the process's own account's and no other account
  /// may write it: what a file must be for a run to take orders from it.
  /// True where the system keeps no owners of that kind.
  virtual bool written_by_process_alone(const FileId& id) = 0;
  /// Whether the process runs as root.
  virtual bool is_root() = 0;
  /// The account and group that own a directory (through its anchor when
  /// it has one).
  virtual HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) = 0;
  /// Run as root, becomes the account `uid`: its uid and primary group
  /// (`fallback_gid` when it has no entry, refused when that is root's
  /// group), no supplementary groups. *user
  /// receives the account's name. On failure nothing is safe to touch.
  /// From then on the trusted walk starts again from "/" with the
  /// account's rights: no directory it opened as root is used again, and
  /// the directories read for case-blind look-ups are read again. Anchors
  /// taken before stay root's: release them first and anchor again.
  virtual HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) = 0;
};

class HostSignals {
 public:
  virtual ~HostSignals() = default;
  /// From here on SIGINT, SIGTERM and SIGHUP (unless ignored at start) only
  /// set a flag, and SIGXFSZ and SIGPIPE are ignored.
  virtual void signals_begin() = 0;
  /// The signal caught since signals_begin, or 0.
  virtual int signal_caught() = 0;
  /// Forgets a caught signal and keeps catching without acting on it.
  virtual void signals_discard() = 0;
  /// A signal that came while signals were discarded, or 0: too late to
  /// stop the run, it is still worth a word.
  virtual int signal_let_pass() = 0;
  /// Puts the dispositions back as they were before signals_begin.
  virtual void signals_end() = 0;
  /// Ends the process by the caught signal, with its default action.
  [[noreturn]] virtual void die_by_signal(int signal_number) = 0;
  /// From here on a write to a closed pipe fails instead of ending the
  /// process: its exit status stays the run's own.
  virtual void ignore_broken_pipe() = 0;
};

class HostMemory {
 public:
  virtual ~HostMemory() = default;
  /// Allocates `size` bytes (at least one); null when memory is short.
  virtual void* alloc(size_t size) = 0;
  virtual void free(void* block) = 0;
  /// Faults in the pages of a block that is about to be filled whole, with
  /// one call instead of one trap per page. Does nothing where the system
  /// cannot; the block is usable either way.
  virtual void prefault(void* block, size_t size) = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_PROCESS_H_
