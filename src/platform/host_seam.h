// What the host layer's own files share: the seam's hook, asked before
// every operation a test may intercept. Not for use above the layer.
#ifndef DRAVELOK_PLATFORM_HOST_SEAM_H_
#define DRAVELOK_PLATFORM_HOST_SEAM_H_

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/host.h"

/// Asks the seam whether an operation may go ahead: none means yes.
/// `length` may be null where the operation moves no bytes.
HostError host_intercept(HostOp op, const char* name, uint64_t* length);

/// Whether the seam asks for syncs to be skipped.
bool host_syncs_skipped();

/// The errno of the last failed call, as the layer hands it on.
HostError host_last_error();

/// Where a DOS name is reached: a directory descriptor (AT_FDCWD for a
/// path) and the path from there ("." for an anchored directory itself).
struct HostTarget {
  int dirfd = AT_FDCWD;
  std::string path;
  std::shared_ptr<void> keep;  // keeps a walked directory's descriptor open while in use
};
/// Resolves a DOS name through its anchor when it has one, else as
/// host_path() does.
HostError host_target(const char* dos_name, HostTarget* target);
/// The target of a DOS name as written, before any case-blind matching:
/// what host_target gives whenever that name exists.
HostTarget host_target_as_written(const char* dos_name);

/// A directory's entries as a case-blind look wants them: by each name in
/// capitals (ASCII letters), an entry so spelled and how many there are.
struct HostListing {
  std::unordered_map<std::string, std::pair<std::string, int>> blind;
};
/// The entries of the directory open as `dirfd`, read once per run and
/// kept under `key` (which names that directory for the run).
const HostListing& host_listing_at(int dirfd, const std::string& key);
/// The entry of `names` that matches `name` case-blind: missing() for
/// none, ENOTUNIQ for two or more.
HostError host_match_entry(const HostListing& names, const std::string& name, std::string* found);

/// Whether a PathTrust is on.
bool host_trust_active();
/// The target of a DOS name by the trusted walk (see PathTrust); fails
/// when a directory on the way is missing or untrusted.
HostError host_trust_target(const char* dos_name, HostTarget* target);

#endif  // DRAVELOK_PLATFORM_HOST_SEAM_H_
