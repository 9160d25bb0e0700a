// The memory host's disk: its nodes, what a test lays on it and looks at,
// the cut and the restart, and the walk of its names.
#include <cerrno>

#include "platform/testing/memory_host.h"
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

// ---- Names as written ----------------------------------------------------------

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
