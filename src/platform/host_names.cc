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

#include "platform/host_seam.h"
#include "platform/text.h"

namespace {

// A name in capitals (ASCII letters): two names that match case-blind
// are equal so.
std::string blind_key(const std::string& name) {
  std::string key = name;
  for (char& ch : key) ch = ascii_upper(ch);
  return key;
}

// Entries of each directory read so far in this run: each is read once.
// The host's own cache, emptied by host_forget_names at the start of a run.
std::map<std::string, HostListing> g_listings;

// The directories anchored for this run, the latest last.
std::vector<const DirAnchor*> g_anchors;

HostListing read_names(DIR* d) {
  HostListing names;
  if (d == nullptr) return names;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto& [entry, count] = names.blind[blind_key(name)];
    entry = name;
    ++count;
  }
  ::closedir(d);
  return names;
}

const HostListing& listing(const std::string& dir) {
  auto found = g_listings.find(dir);
  if (found != g_listings.end()) return found->second;
  return g_listings[dir] = read_names(::opendir(dir.empty() ? "." : dir.c_str()));
}

// The same for an anchored directory, read through its descriptor.
const HostListing& anchored_listing(const DirAnchor& anchor) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about the
  // string operators here once inlined.
  std::string key(1, '\x01');
  key += std::to_string(anchor.fd);
  return host_listing_at(anchor.fd, key);
}

// The anchor of a DOS name, and the rest of the name after it: "" for the
// directory itself, one entry of it, or nothing (null) when the name is not
// in an anchored directory directly. Both sides are compared as the file
// system sees them: "E:ANNOUNCE.SQL" names an entry of the current
// directory once its drive is mapped, and never one called "E:ANNOUNCE.SQL".
const DirAnchor* anchor_of(const char* dos_name, std::string* rest) {
  const std::string mapped = host_map_name(dos_name);
  for (auto it = g_anchors.rbegin(); it != g_anchors.rend(); ++it) {
    const std::string& prefix = (*it)->mapped;
    if (mapped.compare(0, prefix.size(), prefix) != 0) continue;
    *rest = mapped.substr(prefix.size());
    if (rest->find('/') != std::string::npos || *rest == "." || *rest == "..") continue;
    return *it;
  }
  return nullptr;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The directory that `out` (a resolved prefix ending in "/", or empty)
// names, as opendir takes it.
std::string directory_of(const std::string& out) {
  if (out.empty()) return ".";
  return out == "/" ? out : out.substr(0, out.size() - 1);
}

// Appends one component to the resolved prefix `out`: as written when it
// exists, else its unique case-blind match. False (with *err) when there
// is none, or when two match (ENOTUNIQ).
bool append_component(const std::string& part, std::string* out, HostError* err) {
  if (part.empty() || part == "." || part == ".." || exists(*out + part)) {
    *out += part;
    return true;
  }
  std::string entry;
  *err = host_find_entry(directory_of(*out), part, &entry);
  if (*err) return false;
  *out += entry;
  return true;
}

}  // namespace

const HostListing& host_listing_at(int dirfd, const std::string& key) {
  auto found = g_listings.find(key);
  if (found != g_listings.end()) return found->second;
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return g_listings[key] = read_names(fd < 0 ? nullptr : ::fdopendir(fd));
}

HostError host_match_entry(const HostListing& names, const std::string& name, std::string* found) {
  found->clear();
  const auto match = names.blind.find(blind_key(name));
  if (match == names.blind.end()) return ENOENT;
  if (match->second.second > 1) return ENOTUNIQ;
  *found = match->second.first;
  return {};
}

std::string host_map_name(const char* dos_name) {
  std::string out;
  const char* rest = dos_name;
  const char c = dos_name[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && dos_name[1] == ':') {
    char var[] = "DRAVELOK_DRIVE_X";
    var[sizeof var - 2] = ascii_upper(c);
    const char* root = host_getenv(var);
    if (root != nullptr && root[0] != '\0') {
      out = root;
      out += '/';
    }
    rest = dos_name + 2;
  }
  out += rest;
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

HostError host_path(const char* dos_name, std::string* path) { return host_resolve(host_map_name(dos_name), path); }

HostError host_find_entry(const std::string& dir, const std::string& name, std::string* found) {
  return host_match_entry(listing(dir), name, found);
}

HostError host_find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_dir, &rest); anchor != nullptr && rest.empty()) {
    return host_match_entry(anchored_listing(*anchor), name, found);
  }
  std::string dir;
  if (HostError err = host_path(dos_dir, &dir)) return err;
  return host_find_entry(dir.empty() ? "." : dir, name, found);
}

HostError host_target(const char* dos_name, HostTarget* target) {
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_name, &rest)) {
    target->dirfd = anchor->fd;
    if (rest.empty()) {
      target->path.assign(1, '.');
      return {};
    }
    struct stat st;
    target->path = rest;
    if (::fstatat(anchor->fd, rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {};
    // Not there as written: a unique case-blind match, or the name as it
    // stands (a file to be created, or one that is missing).
    std::string entry;
    const HostError err = host_match_entry(anchored_listing(*anchor), rest, &entry);
    if (err.code == ENOTUNIQ) return err;
    if (!err) target->path = entry;
    return {};
  }
  if (host_trust_active()) return host_trust_target(dos_name, target);
  target->dirfd = AT_FDCWD;
  return host_path(dos_name, &target->path);
}

HostTarget host_target_as_written(const char* dos_name) {
  HostTarget target;
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_name, &rest)) {
    target.dirfd = anchor->fd;
    target.path = rest.empty() ? "." : rest;
  } else {
    target.path = host_map_name(dos_name);
  }
  return target;
}

DirAnchor::~DirAnchor() {
  g_anchors.erase(std::remove(g_anchors.begin(), g_anchors.end(), this), g_anchors.end());
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

// As root, the anchor is the descriptor the trusted walk reached.
HostError open_trusted_dir(const char* dos_dir, int* fd) {
  std::string dir = dos_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  HostTarget t;
  if (HostError err = host_trust_target(dir.c_str(), &t)) return err;
  *fd = ::fcntl(t.dirfd, F_DUPFD_CLOEXEC, 0);
  return *fd < 0 ? host_last_error() : HostError();
}

}  // namespace

HostError host_anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  if (HostError err = host_intercept(HostOp::Open, dos_dir, nullptr)) return err;
  int fd = -1;
  if (host_trust_active()) {
    if (HostError err = open_trusted_dir(dos_dir, &fd)) return err;
  } else {
    std::string path;
    if (HostError err = host_path(dos_dir, &path)) return err;
    fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return host_last_error();
  anchor->fd = fd;
  anchor->prefix = dos_dir;
  anchor->mapped = host_map_name(dos_dir);
  g_anchors.push_back(anchor);
  return {};
}

HostError host_resolve(const std::string& path, std::string* resolved) {
  *resolved = path;
  if (path.empty() || exists(path)) return {};
  std::string out = path[0] == '/' ? "/" : "";
  size_t at = out.size();
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    HostError err;
    if (!append_component(path.substr(at, end - at), &out, &err)) {
      if (err.code == ENOTUNIQ) return err;
      // Nothing of that name: the rest stays as written (a file to be
      // created, or one that is missing).
      *resolved = out + path.substr(at);
      return {};
    }
    if (end != path.size()) out += '/';
    at = end + 1;
  }
  *resolved = out;
  return {};
}

void host_forget_names() { g_listings.clear(); }
