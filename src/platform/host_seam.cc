// The seam and the layer's errors.
#include "platform/host_seam.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Kept as given and never freed here, so an installed seam must outlive its use; null means none.
// Nothing guards it: set it while no other thread may read it.
const HostSeam* g_seam = nullptr;

// No errno says it: the program's own number, beyond the system's.
constexpr int kUntrusted = 0x10000;

}  // namespace

// ENOTDIR counts too: if "a" is a plain file, "a/b" cannot exist either.
bool HostError::missing() const { return code == ENOENT || code == ENOTDIR; }

bool HostError::busy() const { return code == EWOULDBLOCK || code == EAGAIN; }

bool HostError::untrusted() const { return code == kUntrusted; }

// The default text comes from strerror, whose buffer a later call may overwrite: use or copy it at
// once.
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
// Call it straight after the failed call, since even a close in between may change errno.
HostError host_last_error() { return errno; }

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
  }
  return "?";
}

void host_install_seam(const HostSeam* seam) { g_seam = seam; }
const HostSeam* host_seam() { return g_seam; }

// With no fault hook the answer is no error. The hook may write through its length pointer, so a
// caller's null is replaced by a scratch value.
HostError host_intercept(HostOp op, const char* name, uint64_t* length) {
  if (g_seam == nullptr || g_seam->fault == nullptr) return {};
  uint64_t unused = 0;
  return g_seam->fault(g_seam->ctx, op, name, length != nullptr ? length : &unused);
}

bool host_syncs_skipped() { return g_seam != nullptr && g_seam->no_sync; }

// A hook's answer is final: its null is returned as it is, without a look in the real environment.
const char* host_getenv(const char* name) {
  if (g_seam != nullptr && g_seam->get_env != nullptr) return g_seam->get_env(g_seam->ctx, name);
  return std::getenv(name);
}
