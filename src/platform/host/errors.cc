// The layer's errors and the names of its operations.
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/host.h"
#include "platform/text.h"

namespace {

// No errno says it: the program's own number, beyond the system's.
constexpr int kUntrusted = 0x10000;

}  // namespace

bool HostError::missing() const { return code == ENOENT || code == ENOTDIR; }

bool HostError::busy() const { return code == EWOULDBLOCK || code == EAGAIN; }

bool HostError::untrusted() const { return code == kUntrusted; }

const char* HostError::words() const {
  switch (code) {
    case ENOTUNIQ: return "more than one name matches it, whatever the case";
    case ELOOP: return "a symbolic link, which is not followed";
    case EINVAL: return "not a regular file";
    case kUntrusted: return "a directory on its way is not safe for root: another account may change it";
    default: return std::strerror(code);
  }
}

HostError host_error_changed() { return ESTALE; }
HostError host_error_io() { return EIO; }
HostError host_error_untrusted() { return kUntrusted; }
HostError host_error_no_space() { return ENOSPC; }

const char* host_op_name(HostOp op) {
  switch (op) {
    case HostOp::Open: return "open";
    case HostOp::Read: return "read";
    case HostOp::Write: return "write";
    case HostOp::Size: return "size";
    case HostOp::Truncate: return "truncate";
    case HostOp::Sync: return "sync";
    case HostOp::SyncDir: return "syncdir";
    case HostOp::Remove: return "remove";
    case HostOp::Rename: return "rename";
    case HostOp::Alloc: return "alloc";
    case HostOp::Spawn: return "spawn";
    case HostOp::Lock: return "lock";
    case HostOp::Stat: return "stat";
    case HostOp::Owner: return "owner";
    case HostOp::MakeDir: return "mkdir";
    case HostOp::List: return "list";
  }
  return "?";
}

// Linux numbers a file's type bits the same on every machine it runs on;
// a host elsewhere fills them in that numbering.
namespace {
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegular = 0100000;
constexpr uint32_t kDirectory = 0040000;
constexpr uint32_t kLink = 0120000;
constexpr uint32_t kFifo = 0010000;
constexpr uint32_t kSocket = 0140000;
}  // namespace

bool FileId::regular() const { return (mode & kTypeMask) == kRegular; }

const char* FileId::kind() const {
  switch (mode & kTypeMask) {
    case kRegular: return "a regular file";
    case kDirectory: return "a directory";
    case kLink: return "a symbolic link";
    case kFifo: return "a named pipe";
    case kSocket: return "a socket";
    default: return "a device";
  }
}

bool same_file(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

bool same_version(const FileId& a, const FileId& b) {
  return same_file(a, b) && a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

HostFile::HostFile(HostFile&& other) noexcept
    : fd(other.fd), host(other.host), name(std::move(other.name)), opened(other.opened) {
  other.fd = -1;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0 && host != nullptr) host->close(this);
    fd = other.fd;
    host = other.host;
    name = std::move(other.name);
    opened = other.opened;
    other.fd = -1;
  }
  return *this;
}

HostFile::~HostFile() {
  if (fd >= 0 && host != nullptr) host->close(this);
}

DirAnchor::~DirAnchor() {
  if (host != nullptr) host->release_anchor(this);
}

DirLock::~DirLock() {
  if (host != nullptr) host->unlock(this);
}

FlushBehind::~FlushBehind() {
  if (host != nullptr) (void)host->flush_behind_end(this);
}

// ---- What is built on any host's own operations ---------------------------

namespace {

// Whether host paths are Windows' own (drive letters and backslashes).
#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

// The root an absolute host path begins with: "/" on Linux; a drive and
// its backslash, two backslashes (a share, or the long-path prefix) or one
// on Windows; "" for a relative path.
std::string root_of(const std::string& path) {
  if (!kWindowsPaths) return !path.empty() && path[0] == '/' ? "/" : "";
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "\\\\";
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return path.substr(0, 2) + "\\";
  if (!path.empty() && path[0] == '\\') return "\\";
  return "";
}

std::string against(const std::string& current_dir, const std::string& path) {
  return !root_of(path).empty() ? path : current_dir + path;
}

}  // namespace

bool host_path_absolute(const std::string& path) { return !root_of(path).empty(); }

bool host_windows_paths() { return kWindowsPaths; }

size_t host_last_separator(const std::string& path) {
  return kWindowsPaths ? path.find_last_of("\\/") : path.find_last_of('/');
}

std::string host_absolute_path(Host& host, const char* dos_name, const std::string& current_dir) {
  std::string path;
  if (host.path(dos_name, &path)) path = host.map_name(dos_name);
  return against(current_dir, path);
}

std::string host_absolute_path_as_written(Host& host, const char* dos_name, const std::string& current_dir) {
  return against(current_dir, host.map_name(dos_name));
}

std::string host_absolute_path(Host& host, const char* dos_name) {
  return host_absolute_path(host, dos_name, host.current_dir());
}

std::string host_normal_path(const std::string& absolute) {
  const std::string root = root_of(absolute);
  if (root.empty()) return absolute;  // no current directory to be had
  const char separator = root == "/" ? '/' : '\\';
  const bool both = separator == '\\';  // Windows takes "/" for "\\" too
  std::vector<std::string> parts;
  size_t at = root.size();
  while (at <= absolute.size()) {
    size_t end = both ? absolute.find_first_of("\\/", at) : absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string host_map_slashed_name(Host& host, const char* dos_name) {
  std::string out;
  const char* rest = dos_name;
  const char c = dos_name[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && dos_name[1] == ':') {
    char var[] = "DRAVELOK_DRIVE_X";
    var[sizeof var - 2] = ascii_upper(c);
    const char* root = host.getenv(var);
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

const char* host_manual_pointer() {
  return kWindowsPaths ? "manual\\dravelok.1.html, beside dravelok.exe" : "man dravelok";
}
