// Names as Linux keeps them: a board copied from a DOS disk often arrives
// in lower case (user.bbs, msg/general/), while the board's own files and
// AREA.DAT spell its names in capitals. A name that does not exist as
// written is looked up one component at a time, case-blind.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

#include "platform/host/name_rules.h"
#include "platform/linux/posix_host.h"
#include "platform/text.h"

namespace {

PosixHost::Listing read_names(DIR* d) {
  PosixHost::Listing names;
  if (d == nullptr) return names;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto& [entry, count] = names.blind[ascii_upper_text(name)];
    entry = name;
    ++count;
  }
  ::closedir(d);
  return names;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

}  // namespace

const PosixHost::Listing& PosixHost::listing(const std::string& dir) {
  auto found = listings_.find(dir);
  if (found != listings_.end()) return found->second;
  return listings_[dir] = read_names(::opendir(dir.empty() ? "." : dir.c_str()));
}

// The same for an anchored directory, read through its descriptor.
const PosixHost::Listing& PosixHost::anchored_listing(const DirAnchor& anchor) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about the
  // string operators here once inlined.
  std::string key(1, '\x01');
  key += std::to_string(fd_of(anchor.handle));
  return listing_at(fd_of(anchor.handle), key);
}

// The anchor of a DOS name, and the rest of the name after it (see
// host_anchor_of).
const DirAnchor* PosixHost::anchor_of(const char* dos_name, std::string* rest) {
  return host_anchor_of(anchors_, map_name(dos_name), DriveStyle::Slashes, rest);
}


const PosixHost::Listing& PosixHost::listing_at(int dirfd, const std::string& key) {
  auto found = listings_.find(key);
  if (found != listings_.end()) return found->second;
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return listings_[key] = read_names(fd < 0 ? nullptr : ::fdopendir(fd));
}

HostError PosixHost::match_entry(const Listing& names, const std::string& name, std::string* found) {
  found->clear();
  const auto match = names.blind.find(ascii_upper_text(name));
  if (match == names.blind.end()) return ENOENT;
  if (match->second.second > 1) return ENOTUNIQ;
  *found = match->second.first;
  return {};
}

std::string PosixHost::map_name(const char* dos_name) { return host_map_slashed_name(*this, dos_name); }

HostError PosixHost::path(const char* dos_name, std::string* path) {
  return resolve(map_name(dos_name), path).as(HostOp::Resolve);
}

HostError PosixHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  return match_entry(listing(dir), name, found).as(HostOp::Resolve);
}

HostError PosixHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_dir, &rest); anchor != nullptr && rest.empty()) {
    return match_entry(anchored_listing(*anchor), name, found).as(HostOp::Resolve);
  }
  std::string dir;
  if (HostError err = path(dos_dir, &dir)) return err;
  return find_entry(dir.empty() ? "." : dir, name, found);
}

HostError PosixHost::target(const char* dos_name, Target* target) {
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_name, &rest)) {
    target->dirfd = fd_of(anchor->handle);
    if (rest.empty()) {
      target->path.assign(1, '.');
      return {};
    }
    struct stat st;
    target->path = rest;
    if (::fstatat(fd_of(anchor->handle), rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {};
    // Not there as written: a unique case-blind match, or the name as it
    // stands (a file to be created, or one that is missing).
    std::string entry;
    const HostError err = match_entry(anchored_listing(*anchor), rest, &entry);
    if (err.code == ENOTUNIQ) return err;
    if (!err) target->path = entry;
    return {};
  }
  if (trust_active()) return trust_target(dos_name, target);
  target->dirfd = AT_FDCWD;
  return path(dos_name, &target->path);
}

PosixHost::Target PosixHost::target_as_written(const char* dos_name) {
  Target target;
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_name, &rest)) {
    target.dirfd = fd_of(anchor->handle);
    target.path = rest.empty() ? "." : rest;
  } else {
    target.path = map_name(dos_name);
  }
  return target;
}

void PosixHost::release_anchor(DirAnchor* anchor) {
  anchors_.erase(std::remove(anchors_.begin(), anchors_.end(), anchor), anchors_.end());
  if (anchor->handle.valid()) ::close(fd_of(anchor->handle));
  anchor->handle = HostHandle();
  anchor->host = nullptr;
}

// As root, the anchor is the descriptor the trusted walk reached.
HostError PosixHost::open_trusted_dir(const char* dos_dir, int* fd) {
  std::string dir = dos_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  Target t;
  if (HostError err = trust_target(dir.c_str(), &t)) return err;
  *fd = ::fcntl(t.dirfd, F_DUPFD_CLOEXEC, 0);
  return *fd < 0 ? HostError(errno) : HostError();
}

HostError PosixHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  int fd = -1;
  if (trust_active()) {
    if (HostError err = open_trusted_dir(dos_dir, &fd)) return err.as(HostOp::Open);
  } else {
    std::string dir;
    if (HostError err = path(dos_dir, &dir)) return err.as(HostOp::Open);
    fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return HostError(HostOp::Open, errno);
  anchor->handle = HostHandle(fd);
  anchor->host = this;
  anchor->prefix = dos_dir;
  anchor->mapped = map_name(dos_dir);
  anchors_.push_back(anchor);
  return {};
}

HostError PosixHost::resolve(const std::string& path, std::string* resolved) {
  const CaseBlindLookup look{exists, [this](const std::string& dir, const std::string& name, std::string* found) {
                               return find_entry(dir, name, found);
                             }};
  return host_resolve_case_blind(path, look, resolved);
}

void PosixHost::forget_names() { listings_.clear(); }
