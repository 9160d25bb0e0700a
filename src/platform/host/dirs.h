// The host's directories: files by name, the directories themselves and
// the lock that keeps one run per board.
#ifndef DRAVELOK_PLATFORM_HOST_DIRS_H_
#define DRAVELOK_PLATFORM_HOST_DIRS_H_

#include <string>
#include <vector>

#include "platform/host/errors.h"
#include "platform/host/files.h"

class Host;

/// The board's lock file, in its user directory (see HostDirs::lock_dir).
constexpr char kLockFileName[] = "DRAVELOK.LCK";

/// The lock on a board's directory; released when it goes out of scope.
struct DirLock : HostHeld {
  ~DirLock();
};

class HostDirs {
 public:
  virtual ~HostDirs() = default;
  virtual HostError remove(const char* dos_name) = 0;
  /// Renames, never replacing an existing file of the new name (EEXIST).
  virtual HostError rename(const char* from_dos_name, const char* to_dos_name) = 0;
  /// Renames, replacing a file of the new name in one step.
  virtual HostError replace(const char* from_dos_name, const char* to_dos_name) = 0;
  /// Flushes a directory's entries; an empty name is the current directory.
  virtual HostError sync_dir(const char* dos_dir) = 0;
  /// Whether the name is an existing directory (a link to one counts).
  virtual bool is_dir(const char* dos_name) = 0;
  /// Whether the directory that would hold the named file exists.
  virtual bool parent_is_dir(const char* dos_name) = 0;
  /// Makes a directory that only its owner may enter (mode 0700); EEXIST
  /// when the name is taken.
  virtual HostError make_dir(const char* dos_name) = 0;
  /// Removes an empty directory; a link is never followed (ENOTDIR).
  virtual HostError remove_dir(const char* dos_name) = 0;
  /// The names of a directory's entries ("." and ".." left out), in no
  /// set order; a link to a directory is not followed (ENOTDIR, or ELOOP).
  virtual HostError list_dir(const char* dos_dir, std::vector<std::string>* names) = 0;
  /// Takes an exclusive, non-blocking lock on a board's directory for as
  /// long as *lock lives: a byte of its lock file (kLockFileName, created
  /// when missing, never removed), so that only those who may write the
  /// board can hold it. busy() when another process holds it; untrusted()
  /// when the lock file is another account's, open to others or not a
  /// regular file; changed() when its name was given to another file while
  /// it was being locked (host_error_changed()).
  virtual HostError lock_dir(const char* dos_dir, DirLock* lock) = 0;
  virtual void unlock(DirLock* lock) = 0;
  /// The process that holds the lock on a directory, where the system can
  /// tell (0 otherwise).
  virtual int lock_holder(const char* dos_dir) = 0;
};

/// Renaming for a host whose system renames one way, replacing or not as
/// asked: rename and replace are both its move(). A host takes it by
/// deriving from it beside Host.
class RenameByMove : public virtual HostDirs {
 public:
  HostError rename(const char* from_dos_name, const char* to_dos_name) override {
    return move(from_dos_name, to_dos_name, false).as(HostOp::Rename);
  }
  HostError replace(const char* from_dos_name, const char* to_dos_name) override {
    return move(from_dos_name, to_dos_name, true).as(HostOp::Rename);
  }

 protected:
  virtual HostError move(const char* from_dos_name, const char* to_dos_name, bool replacing) = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_DIRS_H_
