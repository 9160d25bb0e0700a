#include "platform/testing/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/name_rules.h"
#include "platform/text.h"

namespace {

constexpr uint64_t kRoot = 1;
// The one file system's device number, and the type bits as Linux has them.
constexpr uint64_t kDevice = 0x4d;
constexpr uint32_t kRegular = 0100000;
constexpr uint32_t kDirectory = 0040000;
// The files' times begin in 2026 and step by a microsecond per change, so
// that every change is seen by a comparison of times.
constexpr int64_t kFirstTime = int64_t{1797000000} * 1000000000;
constexpr int64_t kTimeStep = 1000;

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool writes(OpenMode mode) { return mode != OpenMode::Read && mode != OpenMode::ReadNoLink; }

bool creates(OpenMode mode) {
  return mode == OpenMode::WriteTruncate || mode == OpenMode::WriteAppend || mode == OpenMode::CreateExclusive;
}

}  // namespace

MemoryHost::MemoryHost(Environment environment) : environment_(std::move(environment)) {
  disk_.clock_ns = kFirstTime;
  Node root;
  root.dir = true;
  root.parent = kRoot;
  root.mode = kDirectory | 0755;
  root.mtime_ns = root.ctime_ns = disk_.clock_ns;
  disk_.cache[kRoot] = root;
  disk_.durable[kRoot] = root;
}

MemoryHost::~MemoryHost() = default;

// ---- The state, as a test sees it ------------------------------------------

std::string MemoryHost::absolute(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  return cwd + path;
}

uint64_t MemoryHost::make_node(bool dir, uint32_t mode, uint64_t parent) {
  const uint64_t ino = disk_.next_ino++;
  Node& node = disk_.cache[ino];
  node.dir = dir;
  node.parent = parent;
  node.mode = (dir ? kDirectory : kRegular) | mode;
  node.uid = uid;
  node.gid = gid;
  touch(&node, true);
  return ino;
}

void MemoryHost::touch(Node* node, bool data) {
  disk_.clock_ns += kTimeStep;
  if (data) node->mtime_ns = disk_.clock_ns;
  node->ctime_ns = disk_.clock_ns;
}

void MemoryHost::make_dirs(const std::string& path) {
  uint64_t at = kRoot;
  for (const std::string& part : components(absolute(path))) {
    if (part.empty() || part == ".") continue;
    Node& dir = disk_.cache[at];
    auto found = dir.entries.find(part);
    uint64_t next = found != dir.entries.end() ? found->second : 0;
    if (next == 0) {
      next = make_node(true, 0755, at);
      disk_.cache[at].entries[part] = next;
      disk_.durable[at] = disk_.cache[at];
      disk_.durable[next] = disk_.cache[next];
    }
    at = next;
  }
}

void MemoryHost::put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string full = absolute(path);
  const size_t cut = full.find_last_of('/');
  make_dirs(full.substr(0, cut + 1));
  Place place;
  if (walk(full, &place) || place.self) return;
  uint64_t ino = place.ino;
  if (ino == 0) {
    ino = make_node(false, 0644, 0);
    disk_.cache[place.dir].entries[place.name] = ino;
    touch(&disk_.cache[place.dir], true);
    disk_.durable[place.dir] = disk_.cache[place.dir];
  }
  Node& node = disk_.cache[ino];
  node.data.assign(bytes.begin(), bytes.end());
  touch(&node, true);
  disk_.durable[ino] = node;
}

std::optional<std::vector<uint8_t>> MemoryHost::file(const std::string& path) const {
  Place place;
  if (walk(absolute(path), &place) || place.ino == 0) return std::nullopt;
  const Node& node = disk_.cache.at(place.ino);
  if (node.dir) return std::nullopt;
  return std::vector<uint8_t>(node.data.begin(), node.data.end());
}

bool MemoryHost::exists(const std::string& path) const {
  Place place;
  return !walk(absolute(path), &place) && place.ino != 0;
}

std::vector<std::string> MemoryHost::names(const std::string& dir) const {
  std::vector<std::string> listed;
  Place place;
  if (walk(absolute(dir), &place) || place.ino == 0) return listed;
  for (const auto& [name, ino] : disk_.cache.at(place.ino).entries) listed.push_back(name);
  return listed;
}

void MemoryHost::cut(Cut how) {
  dead_ = true;
  if (how == Cut::Crash) return;  // the page cache is kept as it stands
  // What the disk holds, from the root down: a directory's entries as of
  // its last sync, each file's data as of its own. A file whose name is
  // durable but whose data never was comes back empty.
  std::map<uint64_t, Node> kept;
  std::vector<uint64_t> dirs = {kRoot};
  kept[kRoot] = disk_.durable.at(kRoot);
  while (!dirs.empty()) {
    const uint64_t at = dirs.back();
    dirs.pop_back();
    for (const auto& [name, ino] : kept[at].entries) {
      if (kept.count(ino) != 0) continue;
      auto durable = disk_.durable.find(ino);
      Node node;
      if (durable != disk_.durable.end()) {
        node = durable->second;
      } else {
        node = disk_.cache.at(ino);
        node.data.clear();
        node.entries.clear();
      }
      if (node.dir) {
        node.parent = at;
        dirs.push_back(ino);
      }
      kept[ino] = node;
    }
  }
  disk_.cache = kept;
  disk_.durable = kept;
}

void MemoryHost::revive() {
  out_file_ = 0;
  dead_ = false;
  open_.clear();
  anchored_.clear();
  anchors_.clear();
  locks_.clear();
  spoolers_.clear();
}

void MemoryHost::set_disk(const Disk& disk) {
  disk_ = disk;
  revive();
}

// ---- Names ---------------------------------------------------------------

// Follows an absolute path, names as written: every directory on the way
// must be there; the last name need not be.
HostError MemoryHost::walk(const std::string& path, Place* place) const {
  *place = Place{};
  const std::vector<std::string> parts = components(path);
  uint64_t at = kRoot;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    const Node& dir = disk_.cache.at(at);
    if (!dir.dir) return ENOTDIR;
    if (part.empty() || part == "." || part == "..") {
      if (part == "..") at = dir.parent;
      if (last) *place = Place{at, "", at, true};
      continue;
    }
    auto found = dir.entries.find(part);
    if (last) {
      *place = Place{at, part, found != dir.entries.end() ? found->second : 0, false};
      return {};
    }
    if (found == dir.entries.end()) return ENOENT;
    at = found->second;
  }
  return {};
}

HostError MemoryHost::match(uint64_t dir, const std::string& name, std::string* found) const {
  found->clear();
  const Node& node = disk_.cache.at(dir);
  if (!node.dir) return ENOENT;
  const std::string key = ascii_upper_text(name);
  int count = 0;
  for (const auto& [entry, ino] : node.entries) {
    if (ascii_upper_text(entry) != key) continue;
    *found = entry;
    ++count;
  }
  if (count == 0) return ENOENT;
  return count > 1 ? HostError(ENOTUNIQ) : HostError();
}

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
    const uint64_t dir = anchored_.at(anchor->fd);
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
  if (dead_) return EIO;
  return resolve(map_name(dos_name), path);
}

HostError MemoryHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  if (dead_) return EIO;
  Place place;
  if (walk(absolute(dir), &place) || place.ino == 0) return ENOENT;
  return match(place.ino, name, found);
}

HostError MemoryHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  found->clear();
  if (dead_) return EIO;
  std::string rest;
  if (const DirAnchor* anchor = anchor_of(dos_dir, &rest); anchor != nullptr && rest.empty()) {
    return match(anchored_.at(anchor->fd), name, found);
  }
  std::string dir;
  if (HostError err = path(dos_dir, &dir)) return err;
  return find_entry(dir.empty() ? "." : dir, name, found);
}

// Every look-up reads the directory as it stands: nothing is kept.
void MemoryHost::forget_names() {}

std::string MemoryHost::current_dir() { return cwd; }

HostError MemoryHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  if (dead_) return EIO;
  std::string dir;
  if (HostError err = resolve(map_name(dos_dir), &dir)) return err;
  Place place;
  if (HostError err = walk(absolute(dir), &place)) return err;
  if (place.ino == 0) return ENOENT;
  if (!disk_.cache.at(place.ino).dir) return ENOTDIR;
  anchor->fd = next_fd_++;
  anchor->host = this;
  anchor->prefix = dos_dir;
  anchor->mapped = map_name(dos_dir);
  anchored_[anchor->fd] = place.ino;
  anchors_.push_back(anchor);
  return {};
}

void MemoryHost::release_anchor(DirAnchor* anchor) {
  anchors_.erase(std::remove(anchors_.begin(), anchors_.end(), anchor), anchors_.end());
  anchored_.erase(anchor->fd);
  anchor->fd = -1;
  anchor->host = nullptr;
}

// Never root: there is no trusted walk to take, but a dead host fails.
HostError MemoryHost::trust_account(uint32_t) { return dead_ ? HostError(EIO) : HostError(); }

HostError MemoryHost::trust_way_to(const char* dos_name) {
  Place place;
  return place_of(dos_name, &place);
}

const char* MemoryHost::getenv(const char* name) { return environment_ ? environment_(name) : nullptr; }

// ---- Files by handle ---------------------------------------------------------

MemoryHost::Open* MemoryHost::handle(HostFile* file) {
  auto found = open_.find(file->fd);
  return found != open_.end() ? &found->second : nullptr;
}

MemoryHost::Node* MemoryHost::file_node(HostFile* file) {
  Open* open = handle(file);
  return open != nullptr ? &disk_.cache.at(open->ino) : nullptr;
}

void MemoryHost::fill_id(uint64_t ino, FileId* id) const {
  const Node& node = disk_.cache.at(ino);
  id->dev = kDevice;
  id->ino = ino;
  id->size = node.dir ? 4096 : node.data.size();
  id->mtime_ns = node.mtime_ns;
  id->ctime_ns = node.ctime_ns;
  id->mode = node.mode;
  id->uid = node.uid;
  id->gid = node.gid;
}

HostError MemoryHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  close(file);
  file->name = dos_name;
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err;
  if (place.self) return EISDIR;
  uint64_t ino = place.ino;
  if (ino != 0) {
    if (mode == OpenMode::CreateExclusive) return EEXIST;
    Node& node = disk_.cache.at(ino);
    if (node.dir) return EISDIR;
    if (mode == OpenMode::WriteTruncate) {
      node.data.clear();
      touch(&node, true);
    }
  } else {
    if (!creates(mode)) return ENOENT;
    ino = make_node(false, mode == OpenMode::CreateExclusive ? 0600 : 0644, 0);
    disk_.cache.at(place.dir).entries[place.name] = ino;
    touch(&disk_.cache.at(place.dir), true);
  }
  const bool append = mode == OpenMode::WriteAppend || mode == OpenMode::AppendExisting;
  file->fd = next_fd_++;
  file->host = this;
  open_[file->fd] = Open{ino, !writes(mode), writes(mode), append};
  fill_id(ino, &file->opened);
  return {};
}

HostError MemoryHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr || !open->read) return EBADF;
  const std::string& data = disk_.cache.at(open->ino).data;
  if (offset >= data.size()) return {};
  *got = static_cast<size_t>(std::min<uint64_t>(length, data.size() - offset));
  std::memcpy(buffer, data.data() + offset, *got);
  return {};
}

HostError MemoryHost::write_node(Open* open, const void* buffer, size_t length, uint64_t offset) {
  if (open == nullptr || !open->write) return EBADF;
  Node& node = disk_.cache.at(open->ino);
  // As on Linux, a file opened to append takes every write at its end.
  if (open->append) offset = node.data.size();
  // A file in memory is no longer than memory: a 32-bit build's is short.
  if (offset > node.data.max_size() - length) return EFBIG;
  const auto at = static_cast<size_t>(offset);
  if (node.data.size() < at + length) node.data.resize(at + length, '\0');
  if (length > 0) std::memcpy(node.data.data() + at, buffer, length);
  touch(&node, true);
  return {};
}

HostError MemoryHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  if (dead_) return EIO;
  return write_node(handle(file), buffer, length, offset);
}

HostError MemoryHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (HostError err = write_at(file, pieces[i].buffer, pieces[i].length, pieces[i].offset)) return err;
  }
  return {};
}

// As write(2): at the file's position, which a file opened to append
// keeps at its end.
HostError MemoryHost::append(HostFile* file, const void* buffer, size_t length) {
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
  if (HostError err = write_node(open, buffer, length, open->position)) return err;
  open->position = open->append ? disk_.cache.at(open->ino).data.size() : open->position + length;
  return {};
}

HostError MemoryHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                                 uint64_t length) {
  if (dead_) return EIO;
  Open* source = handle(from);
  Open* target = handle(to);
  if (source == nullptr || !source->read || target == nullptr || target->append) return EBADF;
  // Beyond the source's end there is nothing to copy, as PosixHost finds
  // no more data there.
  const std::string& data = disk_.cache.at(source->ino).data;
  if (from_offset >= data.size()) return {};
  const size_t count = static_cast<size_t>(std::min<uint64_t>(length, data.size() - from_offset));
  const std::string bytes = data.substr(static_cast<size_t>(from_offset), count);
  return write_node(target, bytes.data(), bytes.size(), to_offset);
}

HostError MemoryHost::size(HostFile* file, uint64_t* size) {
  *size = 0;
  if (dead_) return EIO;
  const Node* node = file_node(file);
  if (node == nullptr) return EBADF;
  *size = node->data.size();
  return {};
}

HostError MemoryHost::truncate(HostFile* file, uint64_t size) {
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
  if (!open->write) return EINVAL;
  Node& node = disk_.cache.at(open->ino);
  if (size > node.data.max_size()) return EFBIG;
  node.data.resize(static_cast<size_t>(size), '\0');
  touch(&node, true);
  return {};
}

HostError MemoryHost::sync(HostFile* file) {
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
  disk_.durable[open->ino] = disk_.cache.at(open->ino);
  return {};
}

// Every file's data on the one file system; directories' entries still
// wait for their own sync.
HostError MemoryHost::sync_fs(HostFile* file) {
  if (dead_) return EIO;
  if (handle(file) == nullptr) return EBADF;
  for (const auto& [ino, node] : disk_.cache) {
    if (!node.dir) disk_.durable[ino] = node;
  }
  return {};
}

// A hint: nothing becomes durable for it.
void MemoryHost::start_writeback(HostFile*, uint64_t, uint64_t) {}

void MemoryHost::close(HostFile* file) {
  open_.erase(file->fd);
  file->fd = -1;
}

HostError MemoryHost::file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
  fill_id(open->ino, id);
  return {};
}

HostError MemoryHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err;
  if (place.ino == 0) return ENOENT;
  fill_id(place.ino, id);
  return {};
}

HostError MemoryHost::set_owner(HostFile* file, const FileId& from) {
  if (dead_) return EIO;
  Node* node = file_node(file);
  if (node == nullptr) return EBADF;
  // Not root: the owner stays, the permission bits are taken.
  node->mode = (node->mode & ~07777u) | (from.mode & 0666);
  touch(node, false);
  return from.uid != node->uid || from.gid != node->gid ? HostError(EPERM) : HostError();
}

void MemoryHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  Open* open = handle(file);
  if (dead_ || open == nullptr) return;
  const uint64_t ino = open->ino;
  twin->fd = next_fd_++;
  twin->host = this;
  twin->name = file->name;
  twin->opened = file->opened;
  open_[twin->fd] = Open{ino, true, false, false};
}

// Its position is its own: only a flusher's syncs go through a duplicate.
HostError MemoryHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
  const Open same = *open;
  copy->fd = next_fd_++;
  copy->host = this;
  copy->name = file->name;
  copy->opened = file->opened;
  open_[copy->fd] = same;
  return {};
}

// ---- Files by name -----------------------------------------------------------

HostError MemoryHost::remove(const char* dos_name) {
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err;
  if (place.self) return EISDIR;
  if (place.ino == 0) return ENOENT;
  Node& node = disk_.cache.at(place.ino);
  if (node.dir) return EISDIR;
  disk_.cache.at(place.dir).entries.erase(place.name);
  touch(&disk_.cache.at(place.dir), true);
  touch(&node, false);
  return {};
}

HostError MemoryHost::move(const char* from_dos_name, const char* to_dos_name, bool replace) {
  Place from;
  Place to;
  if (HostError err = place_of(from_dos_name, &from)) return err;
  if (HostError err = place_of(to_dos_name, &to)) return err;
  if (from.self || to.self) return EBUSY;
  if (from.ino == 0) return ENOENT;
  if (to.ino != 0) {
    if (!replace) return EEXIST;
    if (to.ino == from.ino) return {};
    if (disk_.cache.at(to.ino).dir != disk_.cache.at(from.ino).dir) {
      return disk_.cache.at(to.ino).dir ? EISDIR : ENOTDIR;
    }
    touch(&disk_.cache.at(to.ino), false);
  }
  disk_.cache.at(from.dir).entries.erase(from.name);
  disk_.cache.at(to.dir).entries[to.name] = from.ino;
  touch(&disk_.cache.at(from.dir), true);
  touch(&disk_.cache.at(to.dir), true);
  Node& node = disk_.cache.at(from.ino);
  if (node.dir) node.parent = to.dir;
  touch(&node, false);
  return {};
}

HostError MemoryHost::rename(const char* from_dos_name, const char* to_dos_name) {
  return move(from_dos_name, to_dos_name, false);
}

HostError MemoryHost::replace(const char* from_dos_name, const char* to_dos_name) {
  return move(from_dos_name, to_dos_name, true);
}

HostError MemoryHost::sync_dir(const char* dos_dir) {
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err;
  if (place.ino == 0) return ENOENT;
  if (!disk_.cache.at(place.ino).dir) return ENOTDIR;
  disk_.durable[place.ino] = disk_.cache.at(place.ino);
  return {};
}

HostError MemoryHost::make_dir(const char* dos_name) {
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err;
  if (place.self || place.ino != 0) return EEXIST;
  const uint64_t ino = make_node(true, 0700, place.dir);
  disk_.cache.at(place.dir).entries[place.name] = ino;
  touch(&disk_.cache.at(place.dir), true);
  return {};
}

HostError MemoryHost::remove_dir(const char* dos_name) {
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err;
  if (place.self) return EBUSY;
  if (place.ino == 0) return ENOENT;
  const Node& node = disk_.cache.at(place.ino);
  if (!node.dir) return ENOTDIR;
  if (!node.entries.empty()) return ENOTEMPTY;
  disk_.cache.at(place.dir).entries.erase(place.name);
  touch(&disk_.cache.at(place.dir), true);
  return {};
}

HostError MemoryHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  names->clear();
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err;
  if (place.ino == 0) return ENOENT;
  const Node& node = disk_.cache.at(place.ino);
  if (!node.dir) return ENOTDIR;
  for (const auto& [name, ino] : node.entries) names->push_back(name);
  return {};
}

bool MemoryHost::is_dir(const char* dos_name) {
  Place place;
  return !place_of(dos_name, &place) && place.ino != 0 && disk_.cache.at(place.ino).dir;
}

bool MemoryHost::parent_is_dir(const char* dos_name) {
  Place place;
  return !place_of(dos_name, &place);
}

// ---- One run per board, and its account -------------------------------------

HostError MemoryHost::lock_dir(const char* dos_dir, DirLock* lock) {
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err;
  if (place.ino == 0) return ENOENT;
  if (!disk_.cache.at(place.ino).dir) return ENOTDIR;
  for (const auto& [fd, ino] : locks_) {
    if (ino == place.ino) return EWOULDBLOCK;
  }
  // The lock file Linux's lock leaves, so that a board here ends as it
  // would there; the lock itself is this host's own.
  Node& dir = disk_.cache.at(place.ino);
  if (dir.entries.count(kLockFileName) == 0) {
    const uint64_t ino = make_node(false, 0600, 0);
    disk_.cache.at(place.ino).entries[kLockFileName] = ino;
    touch(&disk_.cache.at(place.ino), true);
  }
  lock->fd = next_fd_++;
  lock->host = this;
  locks_[lock->fd] = place.ino;
  return {};
}

void MemoryHost::unlock(DirLock* lock) {
  locks_.erase(lock->fd);
  lock->fd = -1;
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
  if (HostError err = place_of(dos_dir, &place)) return err;
  if (place.ino == 0) return ENOENT;
  *owner = disk_.cache.at(place.ino).uid;
  *group = disk_.cache.at(place.ino).gid;
  return {};
}

HostError MemoryHost::become(uint32_t, uint32_t, std::string*) { return EPERM; }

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
  if (dead_) return EIO;
  Open* open = handle(file);
  if (open == nullptr) return EBADF;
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

HostError MemoryHost::spawn_spooler(int* fd, int* pid) {
  *fd = -1;
  *pid = -1;
  if (dead_) return EIO;
  *fd = next_fd_++;
  *pid = *fd;
  spoolers_[*fd] = true;
  return {};
}

HostError MemoryHost::write_fd(int fd, const void* buffer, size_t length) {
  if (dead_) return EIO;
  if (spoolers_.count(fd) == 0) return EBADF;
  printed.append(static_cast<const char*>(buffer), length);
  return {};
}

int MemoryHost::finish_spooler(int fd, int) {
  spoolers_.erase(fd);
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
  return dead_ ? HostError(EIO) : HostError();
}
