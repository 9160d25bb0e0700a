// The host's names: how a DOS name becomes a path of the host's file
// system, directories anchored for a run, and the trusted walk of a run
// as root.
//
// Names handed to this layer are in DOS form ("D:\BASES\GENERAL.SQL");
// the host maps them onto the names its system really opens.
#ifndef DRAVELOK_PLATFORM_HOST_NAMES_H_
#define DRAVELOK_PLATFORM_HOST_NAMES_H_

#include <cstdint>
#include <string>

#include "platform/host/errors.h"
#include "platform/host/files.h"

class Host;

/// A directory opened once for a run. While it lives, the directory's own
/// DOS name and every name that begins with it and names an entry directly
/// in it are reached through the open directory (openat and the like),
/// never through the path again: a link swapped on the path meanwhile
/// changes nothing.
struct DirAnchor : HostHeld {
  std::string prefix;  // the DOS name of the directory, as the run spells it
  std::string mapped;  // the same as the file system sees it (HostNames::map_name)
  ~DirAnchor();
};

class HostNames {
 public:
  virtual ~HostNames() = default;
  /// Maps a DOS name onto the host's file system: a leading "X:" is
  /// replaced by the value of DRAVELOK_DRIVE_X and "/" when that is set and
  /// not empty, and dropped otherwise; then every backslash becomes "/".
  virtual std::string map_name(const char* dos_name) = 0;
  /// The path that a DOS name stands for: map_name(), then, when that does
  /// not exist as written, each component looked up case-blind (ASCII
  /// letters) in its directory; a unique match is taken, and a component
  /// without one ends the lookup (the rest stays as written). Fails
  /// (ENOTUNIQ) when two names match a component.
  virtual HostError path(const char* dos_name, std::string* path) = 0;
  /// The entry of directory `dir` (a host path) that matches `name`
  /// case-blind; missing() for none, ENOTUNIQ for two or more.
  virtual HostError find_entry(const std::string& dir, const std::string& name, std::string* found) = 0;
  /// The entry of the directory that DOS name `dos_dir` stands for that
  /// matches `name` case-blind, as find_entry; through its anchor when it
  /// has one.
  virtual HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) = 0;
  /// Forgets the directories read for case-blind look-ups (once per run).
  virtual void forget_names() = 0;
  /// The current directory, ending in "/"; empty when it cannot be had (a
  /// name is then left relative).
  virtual std::string current_dir() = 0;
  /// Opens the directory `dos_dir` names ("" for the current one) and
  /// anchors the names in it to it until *anchor goes.
  virtual HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) = 0;
  virtual void release_anchor(DirAnchor* anchor) = 0;
};

/// A directory, or a symbolic link on the way to one, that a run as root
/// does not go through, and why.
struct UntrustedDir {
  std::string path;             // absolute, as walked (the links before it resolved)
  uint32_t uid = 0;             // its owner
  bool link = false;            // a symbolic link: not followed
  bool foreign = false;         // owned by neither root nor the board's account
  bool group_writable = false;  // its group may write it, and it is not sticky
  bool other_writable = false;  // anyone may write it, and it is not sticky
};

class HostTrust {
 public:
  virtual ~HostTrust() = default;
  /// Root may write where the board's account may not, so no other account
  /// may steer a run as root anywhere. From trust_begin() on, in a process
  /// that runs as root, every name the layer reaches outside an anchored
  /// directory, and every anchored directory itself, is reached from "/"
  /// one directory at a time, each opened from the one before it without
  /// following a link. A directory is gone through only when root or the
  /// board's account owns it and no one else may write it (unless it is
  /// sticky); a link is followed only when root or the board's account
  /// owns it; ".." leads to the parent of the directory reached; a name
  /// not there as written is matched case-blind within the directory
  /// reached. Anything else fails untrusted() and untrusted_dir() says
  /// why. Until trust_account() names the board's account, directories and
  /// links of other owners are gone through and noted. Returns whether the
  /// walk is on.
  virtual bool trust_begin() = 0;
  virtual void trust_end() = 0;
  /// The board's account from here on; untrusted() when a directory or link
  /// walked before it belongs to neither root nor this account.
  virtual HostError trust_account(uint32_t uid) = 0;
  /// Walks to the directory that holds `dos_name` (to the directory itself
  /// when the name ends in a separator): untrusted() for a directory or
  /// link on the way that the run may not go through, missing() when one
  /// is not there.
  virtual HostError trust_way_to(const char* dos_name) = 0;
  /// What the last untrusted() failure found.
  virtual const UntrustedDir& untrusted_dir() = 0;
  /// The name of the account `uid`, or its number when it has none.
  virtual std::string account_name(uint32_t uid) = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_NAMES_H_
