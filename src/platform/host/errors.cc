// The layer's errors, the names of its operations, and what its open
// files, anchors and locks do when they go.
#include <cerrno>
#include <cstring>

#include "platform/host/host.h"

namespace {

// No errno says it: the program's own number, beyond the system's.
constexpr int kUntrusted = 0x10000;

}  // namespace

// A part of the way that is no directory leaves the name as absent as ENOENT does. Only the number
// counts, so the ENOTDIR that list_dir() or remove_dir() gives for a link reads as missing too.
bool HostError::missing() const { return code == ENOENT || code == ENOTDIR; }

// POSIX lets these two numbers differ, so both are tested.
bool HostError::busy() const { return code == EWOULDBLOCK || code == EAGAIN; }

bool HostError::untrusted() const { return code == kUntrusted; }

// The cases replace strerror()'s general wording, and kUntrusted is no system number it could
// know. A later strerror() call may overwrite the default's text, so use or copy it at once.
const char* HostError::words() const {
  switch (code) {
    case ENOTUNIQ: return "more than one name matches it, whatever the case";
    case ELOOP: return "a symbolic link, which is not followed";
    case EINVAL: return "not a regular file";
    case kUntrusted: return "a directory on its way is not safe for root: another account may change it";
    default: return std::strerror(code);
  }
}

// The bare number converts to a HostError whose op is None; a caller names the operation itself,
// as in host_error_io().as(HostOp::Read).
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
    case HostOp::Resolve: return "resolve";
    case HostOp::Trust: return "trust";
    case HostOp::Access: return "access";
    case HostOp::Redirect: return "redirect";
    case HostOp::None: return "none";
  }
  // The switch has no default, so a HostOp added without its own case ends up here.
  return "?";
}

// Linux numbers a file's type bits the same on every machine it runs on;
// a host elsewhere fills them in that numbering.
namespace {
// Types are whole values, not flags: kSocket (0140000) contains the bits of kRegular and
// kDirectory. Hence mask, then compare for equality: 0100644 gives 0100000, a regular file.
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

// Inode numbers are unique only within one device, so both must match.
bool same_file(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

// ctime also moves when a program sets mtime back after a change of the same size.
bool same_version(const FileId& a, const FileId& b) {
  return same_file(a, b) && a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

HostFile::HostFile(HostFile&& other) noexcept
    : handle(other.handle), host(other.host), name(std::move(other.name)), opened(other.opened) {
  // Otherwise both objects would close the same handle.
  other.handle = HostHandle();
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its handle is overwritten and lost; the self-check
    // above keeps a file from closing itself here.
    if (handle.valid() && host != nullptr) host->close(this);
    handle = other.handle;
    host = other.host;
    name = std::move(other.name);
    opened = other.opened;
    other.handle = HostHandle();
  }
  return *this;
}

HostFile::~HostFile() {
  if (handle.valid() && host != nullptr) host->close(this);
}

// A set host alone marks something as held; the handle is not looked at.
DirAnchor::~DirAnchor() {
  if (host != nullptr) host->release_anchor(this);
}

DirLock::~DirLock() {
  if (host != nullptr) host->unlock(this);
}

// May wait for a sync under way, and drops its error: a writer that needs the result calls
// flush_behind_end() itself first.
FlushBehind::~FlushBehind() {
  if (host != nullptr) (void)host->flush_behind_end(this);
}
