// The memory host's names, account, console, clock, spooler and threads;
// its disk is memory_disk.cc's and its files memory_files.cc's.
#include "platform/testing/memory_host.h"

#include <algorithm>
#include <cerrno>

#include "platform/host/name_rules.h"

// ---- Names ---------------------------------------------------------------

// As PosixHost resolves a path (host_resolve_case_blind), by the
// directories as they stand.
HostError MemoryHost::resolve(const std::string& path, std::string* resolved) {
  const CaseBlindLookup look{[this](const std::string& name) { return exists(name); },
                             [this](const std::string& dir, const std::string& name, std::string* found) {
                               return find_entry(dir, name, found);
                             }};
  return host_resolve_case_blind(path, look, resolved);
}

const DirAnchor* MemoryHost::anchor_of(const char* dos_name, std::string* rest) {
  return host_anchor_of(anchors_, map_name(dos_name), DriveStyle::Slashes, rest);
}

// Where a DOS name leads: through its anchor when it has one, else by its
// path as path() resolves it.
HostError MemoryHost::place_of(const char* dos_name, Place* place) {
  if (dead_) return EIO;
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_name, &rest)) {
    const uint64_t dir = anchored_.at(anchor->handle.raw());
    if (rest.empty()) {
      *place = Place{dir, "", dir, true};
      return {};
    }
    const Node& node = disk_.cache.at(dir);
    auto found = node.entries.find(rest);
    if (found != node.entries.end()) {
      *place = Place{dir, rest, found->second, false};
      return {};
    }
    std::string entry;
    const HostError err = match(dir, rest, &entry);
    if (err.code == ENOTUNIQ) return err;
    *place = err ? Place{dir, rest, 0, false} : Place{dir, entry, node.entries.at(entry), false};
    return {};
  }
  std::string path;
  if (HostError err = resolve(map_name(dos_name), &path)) return err;
  return walk(absolute(path), place);
}

std::string MemoryHost::map_name(const char* dos_name) { return host_map_slashed_name(*this, dos_name); }

HostError MemoryHost::path(const char* dos_name, std::string* path) {
  if (dead_) return HostError(HostOp::Resolve, EIO);
  return resolve(map_name(dos_name), path).as(HostOp::Resolve);
}

HostError MemoryHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  if (dead_) return HostError(HostOp::Resolve, EIO);
  Place place;
  if (walk(absolute(dir), &place) || place.ino == 0) return HostError(HostOp::Resolve, ENOENT);
  return match(place.ino, name, found).as(HostOp::Resolve);
}

HostError MemoryHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  found->clear();
  if (dead_) return HostError(HostOp::Resolve, EIO);
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_dir, &rest); anchor != nullptr && rest.empty()) {
    return match(anchored_.at(anchor->handle.raw()), name, found).as(HostOp::Resolve);
  }
  std::string dir;
  if (HostError err = path(dos_dir, &dir)) return err.as(HostOp::Resolve);
  return find_entry(dir.empty() ? "." : dir, name, found);
}

// Every look-up reads the directory as it stands: nothing is kept.
void MemoryHost::forget_names() {}

std::string MemoryHost::current_dir() { return cwd; }

HostError MemoryHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  if (dead_) return HostError(HostOp::Open, EIO);
  std::string dir;
  if (HostError err = resolve(map_name(dos_dir), &dir)) return err.as(HostOp::Open);
  Place place;
  if (HostError err = walk(absolute(dir), &place)) return err.as(HostOp::Open);
  if (place.ino == 0) return HostError(HostOp::Open, ENOENT);
  if (!disk_.cache.at(place.ino).dir) return HostError(HostOp::Open, ENOTDIR);
  anchor->handle = HostHandle(next_handle_++);
  anchor->host = this;
  anchor->prefix = dos_dir;
  anchor->mapped = map_name(dos_dir);
  anchored_[anchor->handle.raw()] = place.ino;
  anchors_.push_back(anchor);
  return {};
}

void MemoryHost::release_anchor(DirAnchor* anchor) {
  anchors_.erase(std::remove(anchors_.begin(), anchors_.end(), anchor), anchors_.end());
  anchored_.erase(anchor->handle.raw());
  anchor->handle = HostHandle();
  anchor->host = nullptr;
}

// Never root: there is no trusted walk to take, but a dead host fails.
HostError MemoryHost::trust_account(uint32_t) { return dead_ ? HostError(HostOp::Trust, EIO) : HostError(); }

HostError MemoryHost::trust_way_to(const char* dos_name) {
  Place place;
  return place_of(dos_name, &place).as(HostOp::Trust);
}

const char* MemoryHost::getenv(const char* name) { return environment_ ? environment_(name) : nullptr; }

// ---- One run per board, and its account -------------------------------------

HostError MemoryHost::lock_dir(const char* dos_dir, DirLock* lock) {
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err.as(HostOp::Lock);
  if (place.ino == 0) return HostError(HostOp::Lock, ENOENT);
  if (!disk_.cache.at(place.ino).dir) return HostError(HostOp::Lock, ENOTDIR);
  for (const auto& [fd, ino] : locks_) {
    if (ino == place.ino) return HostError(HostOp::Lock, EWOULDBLOCK);
  }
  // The lock file Linux's lock leaves, so that a board here ends as it
  // would there; the lock itself is this host's own.
  Node& dir = disk_.cache.at(place.ino);
  if (dir.entries.count(kLockFileName) == 0) {
    const uint64_t ino = make_node(false, 0600, 0);
    disk_.cache.at(place.ino).entries[kLockFileName] = ino;
    touch(&disk_.cache.at(place.ino), true);
  }
  lock->handle = HostHandle(next_handle_++);
  lock->host = this;
  locks_[lock->handle.raw()] = place.ino;
  return {};
}

void MemoryHost::unlock(DirLock* lock) {
  locks_.erase(lock->handle.raw());
  lock->handle = HostHandle();
  lock->host = nullptr;
}

// No other process holds a lock here.
int MemoryHost::lock_holder(const char*) { return 0; }

// One account owns everything here.
HostError MemoryHost::may_create_in(const char*) { return {}; }
bool MemoryHost::written_by_process_alone(const FileId& id) { return (id.mode & 022) == 0; }

bool MemoryHost::is_root() { return false; }

HostError MemoryHost::dir_owner(const char* dos_dir, uint32_t* owner, uint32_t* group) {
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err.as(HostOp::Stat);
  if (place.ino == 0) return HostError(HostOp::Stat, ENOENT);
  *owner = disk_.cache.at(place.ino).uid;
  *group = disk_.cache.at(place.ino).gid;
  return {};
}

HostError MemoryHost::become(uint32_t, uint32_t, std::string*) { return HostError(HostOp::Owner, EPERM); }

// ---- The console's bytes: kept; a dead host writes nothing more ------------------

void MemoryHost::write_out(const char* bytes, size_t length) {
  if (dead_) return;
  auto file = out_file_ != 0 ? disk_.cache.find(out_file_) : disk_.cache.end();
  if (file == disk_.cache.end()) {
    out.append(bytes, length);
    return;
  }
  file->second.data.append(bytes, length);
  touch(&file->second, true);
}

HostError MemoryHost::out_to_file(HostFile* file) {
  if (dead_) return HostError(HostOp::Redirect, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Redirect, EBADF);
  out_file_ = open->ino;
  return {};
}

bool MemoryHost::flush_out() { return true; }

void MemoryHost::write_err(const char* bytes, size_t length) {
  if (!dead_) errors.append(bytes, length);
}

bool MemoryHost::outputs_shared() { return false; }
int MemoryHost::console_utf8() { return utf8; }
std::string MemoryHost::locale_codeset() { return "ANSI_X3.4-1968"; }

// ---- The clock ------------------------------------------------------------

int64_t MemoryHost::now() { return fixed_now; }
int32_t MemoryHost::utc_offset(int64_t) { return fixed_utc_offset; }
const ClockSetting& MemoryHost::clock_setting() {
  static const ClockSetting running;  // the clock is fixed_now, a test's own
  return running;
}

// ---- Print spooler: what it is given is kept ----------------------------------------

HostError MemoryHost::spawn_spooler(HostHandle* pipe, int* pid) {
  *pipe = HostHandle();
  *pid = -1;
  if (dead_) return HostError(HostOp::Spawn, EIO);
  *pipe = HostHandle(next_handle_++);
  *pid = static_cast<int>(pipe->raw());
  spoolers_[pipe->raw()] = true;
  return {};
}

HostError MemoryHost::write_fd(HostHandle pipe, const void* buffer, size_t length) {
  if (dead_) return HostError(HostOp::Write, EIO);
  if (spoolers_.count(pipe.raw()) == 0) return HostError(HostOp::Write, EBADF);
  printed.append(static_cast<const char*>(buffer), length);
  return {};
}

int MemoryHost::finish_spooler(HostHandle pipe, int) {
  spoolers_.erase(pipe.raw());
  return dead_ ? -1 : 0;
}

// ---- No threads: shared work in order, no flusher ----------------------------------

void MemoryHost::share_work(void (*work)(void*), void* first, void* second) {
  work(first);
  work(second);
}

void MemoryHost::start_helper() {}

void MemoryHost::flush_behind_start(FlushBehind* flush, HostFile*) {
  (void)flush_behind_end(flush);
  flush->host = this;
}

// Nothing counts as durable for a flush behind: the writer's own sync does.
void MemoryHost::flush_behind(FlushBehind*) {}

HostError MemoryHost::flush_behind_end(FlushBehind* flush) {
  flush->host = nullptr;
  return dead_ ? HostError(HostOp::Sync, EIO) : HostError();
}
