// A trusted path as root. The board's account, or any other, may own a
// directory on the way to the board's files; were root to follow the path
// by its name, whoever may change one of those directories could swap a
// link in and lead root's writes to any file. So the path is walked here
// one directory at a time, each opened from the one before, and each kept
// as a descriptor that later operations go through.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/linux/posix_host.h"
#include "platform/text.h"

namespace {

// Room for the directories of a deep board and the shared parents of its
// areas; an area's own directory is walked to again from those when gone.
constexpr size_t kKeptDirs = 64;
// As many links on one path as the kernel follows.
constexpr int kMaxLinks = 40;

struct OpenDir {
  int fd;
  explicit OpenDir(int f) : fd(f) {}
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  ~OpenDir() { ::close(fd); }
};
using DirRef = std::shared_ptr<OpenDir>;

struct Kept {
  DirRef dir;
  std::string path;  // the directory's own path, links resolved
  uint64_t used = 0;
};

}  // namespace

struct PosixHost::Trust {
  bool active = false;
  bool account_known = false;
  uint32_t account = 0;
  std::string current_dir;  // where relative names start, taken once
  // Directories and links of another owner than root met before the
  // board's account was known: each must turn out to be that account's.
  std::vector<UntrustedDir> noted;
  // Directories walked, by their absolute path (links resolved, so the
  // path names the directory itself) and by a spelling that matched it
  // case-blind.
  std::unordered_map<std::string, Kept> kept;
  uint64_t clock = 0;
  UntrustedDir last;
};

namespace {

using Trust = PosixHost::Trust;

// Where a walk stands: a directory that passed, and its path.
struct Place {
  DirRef dir;
  std::string path;
};

std::string child_of(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parent_of(const std::string& dir) {
  const size_t cut = dir.find_last_of('/');
  return cut == 0 || cut == std::string::npos ? "/" : dir.substr(0, cut);
}

// The components of a path, without the empty ones and ".".
void split_into(const std::string& path, std::vector<std::string>* parts) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at && path.compare(at, end - at, ".") != 0) parts->push_back(path.substr(at, end - at));
    at = end + 1;
  }
}

// The standard rule of root's tools for the directories they trust: owned
// by root or by the account they work for, and writable by no one else
// unless sticky (where no one may remove or rename what is not theirs).
// A link's own mode means nothing; its owner chose where it leads.
bool passes(Trust& t, const std::string& path, const struct stat& st) {
  UntrustedDir u;
  u.path = path;
  u.uid = static_cast<uint32_t>(st.st_uid);
  u.link = S_ISLNK(st.st_mode);
  if (!u.link && (st.st_mode & S_ISVTX) == 0) {
    u.group_writable = (st.st_mode & S_IWGRP) != 0;
    u.other_writable = (st.st_mode & S_IWOTH) != 0;
  }
  if (u.uid != 0 && t.account_known) u.foreign = u.uid != t.account;
  if (u.foreign || u.group_writable || u.other_writable) {
    t.last = u;
    return false;
  }
  if (u.uid != 0 && !t.account_known) {
    u.foreign = true;  // unless it turns out to be the board's account
    t.noted.push_back(u);
  }
  return true;
}

bool find_kept(Trust& t, const std::string& key, Place* at) {
  auto found = t.kept.find(key);
  if (found == t.kept.end()) return false;
  found->second.used = ++t.clock;
  *at = Place{found->second.dir, found->second.path};
  return true;
}

void keep_as(Trust& t, const std::string& key, const Place& at) {
  if (t.kept.size() >= kKeptDirs) {
    auto oldest = std::min_element(t.kept.begin(), t.kept.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    t.kept.erase(oldest);  // still open while a caller holds it
  }
  t.kept[key] = Kept{at.dir, at.path, ++t.clock};
}

// Opens the directory `name` of `from` without following a link and
// checks it; *at moves there only when it passes. A search right is all
// it needs, so that the walk goes on as the board's account too.
HostError open_checked(Trust& t, int from, const char* name, const std::string& path, Place* at) {
  int fd;
  do {
    fd = ::openat(from, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  HostError err;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (!passes(t, path, st)) {
    err = host_error_untrusted();
  }
  if (err) {
    ::close(fd);
    return err;
  }
  *at = Place{std::make_shared<OpenDir>(fd), path};
  keep_as(t, path, *at);
  return {};
}

HostError go_to_root(Trust& t, Place* at) {
  if (find_kept(t, "/", at)) return {};
  return open_checked(t, AT_FDCWD, "/", "/", at);
}

const PosixHost::Listing& listing_of(PosixHost& host, const Place& at) {
  std::string key(1, '\x02');
  key += at.path;
  return host.listing_at(at.dir->fd, key);
}

// A link met on the way, owned by root or the board's account: what it
// holds goes before the rest of the way.
HostError follow_link(Trust& t, Place* at, const std::string& name, const struct stat& st,
                      std::deque<std::string>* way, int* links) {
  if (!passes(t, child_of(at->path, name), st)) return host_error_untrusted();
  if (++*links > kMaxLinks) return ELOOP;
  char target[4096];
  const ssize_t n = ::readlinkat(at->dir->fd, name.c_str(), target, sizeof target);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) == sizeof target) return ENAMETOOLONG;
  const std::string text(target, static_cast<size_t>(n));
  std::vector<std::string> parts;
  split_into(text, &parts);
  way->insert(way->begin(), parts.begin(), parts.end());
  return text.starts_with("/") ? go_to_root(t, at) : HostError();
}

// One step of the walk from *at: to the parent, to a directory, through
// a link, or to the one directory that matches a name case-blind.
HostError step(PosixHost& host, Trust& t, Place* at, const std::string& name, std::deque<std::string>* way, int* links) {
  if (name == "..") {
    if (at->path == "/") return {};
    const std::string up = parent_of(at->path);
    if (find_kept(t, up, at)) return {};
    return open_checked(t, at->dir->fd, "..", up, at);
  }
  const std::string path = child_of(at->path, name);
  if (find_kept(t, path, at)) return {};
  const HostError err = open_checked(t, at->dir->fd, name.c_str(), path, at);
  if (!err || err.untrusted()) return err;
  struct stat st;
  if (::fstatat(at->dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISLNK(st.st_mode) ? follow_link(t, at, name, st, way, links) : err;
  }
  if (errno != ENOENT) return errno;
  std::string entry;
  if (HostError match = PosixHost::match_entry(listing_of(host, *at), name, &entry)) return match;
  if (entry == name) return ENOENT;  // gone meanwhile
  const std::string matched = child_of(at->path, entry);
  if (HostError entry_err = step(host, t, at, entry, way, links)) return entry_err;
  // A directory (not a link) of that name: the next name spelled so is
  // found without a look.
  if (at->path == matched) keep_as(t, path, *at);
  return {};
}

// Walks the directories of `parts` from "/", starting at the deepest of
// them already walked.
HostError walk(PosixHost& host, Trust& t, const std::vector<std::string>& parts, Place* at) {
  size_t start = 0;
  std::string prefix;
  std::string deepest = "/";
  for (size_t i = 0; i < parts.size() && parts[i] != ".."; ++i) {
    prefix += "/" + parts[i];
    if (t.kept.count(prefix) != 0) {
      start = i + 1;
      deepest = prefix;
    }
  }
  if (start == 0 || !find_kept(t, deepest, at)) {
    start = 0;
    if (HostError err = go_to_root(t, at)) return err;
  }
  std::deque<std::string> way(parts.begin() + static_cast<std::ptrdiff_t>(start), parts.end());
  int links = 0;
  while (!way.empty()) {
    const std::string name = std::move(way.front());
    way.pop_front();
    if (HostError err = step(host, t, at, name, &way, &links)) return err;
  }
  return {};
}

}  // namespace

bool PosixHost::trust_begin() {
  trust_end();
  trust_ = new Trust;
  trust_->active = ::geteuid() == 0;
  if (trust_->active) trust_->current_dir = current_dir();
  return trust_->active;
}

void PosixHost::trust_end() {
  delete trust_;
  trust_ = nullptr;
}

bool PosixHost::trust_active() const { return trust_ != nullptr && trust_->active; }

HostError PosixHost::trust_account(uint32_t uid) {
  if (!trust_active()) return {};
  Trust& t = *trust_;
  t.account_known = true;
  t.account = uid;
  for (const UntrustedDir& u : t.noted) {
    if (u.uid == uid) continue;
    t.last = u;
    return host_error_untrusted().as(HostOp::Trust);
  }
  t.noted.clear();
  return {};
}

HostError PosixHost::trust_target(const char* dos_name, Target* target) {
  Trust& t = *trust_;
  std::string path = map_name(dos_name);
  if (path.empty() || path[0] != '/') {
    if (t.current_dir.empty()) return ENOENT;  // nowhere to start from
    path = t.current_dir + path;
  }
  // A name ending in a separator, "." or ".." is a directory itself.
  const std::string last = path.substr(path.find_last_of('/') + 1);
  std::vector<std::string> parts;
  split_into(path, &parts);
  std::string leaf;
  if (!last.empty() && last != "." && last != "..") {
    leaf = parts.back();
    parts.pop_back();
  }
  Place at;
  if (HostError err = walk(*this, t, parts, &at)) return err;
  target->dirfd = at.dir->fd;
  target->keep = at.dir;
  target->path = leaf.empty() ? "." : leaf;
  struct stat st;
  if (leaf.empty() || ::fstatat(at.dir->fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return {};
  // Not there as written: its one case-blind match, or the name as it
  // stands (a file to be created, or one that is missing).
  std::string entry;
  const HostError err = match_entry(listing_of(*this, at), leaf, &entry);
  if (err.code == ENOTUNIQ) return err;
  if (!err) target->path = entry;
  return {};
}

void PosixHost::trust_forget_dirs() {
  if (trust_ == nullptr) return;
  trust_->kept.clear();
  trust_->noted.clear();
}

HostError PosixHost::trust_way_to(const char* dos_name) {
  if (!trust_active()) return {};
  Target target;
  return trust_target(dos_name, &target).as(HostOp::Trust);
}

const UntrustedDir& PosixHost::untrusted_dir() {
  return trust_ != nullptr ? trust_->last : no_untrusted_dir_;
}
