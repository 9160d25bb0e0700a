/*
 * Turns DOS-style names into Linux paths and carries out file, memory, clock and print-spooler
 * work with system calls, mostly handing back 0 or an errno value. A name passes through
 * host_map_name() and then host_resolve() before it reaches the kernel; calls on an open file use
 * the descriptor that host_open() stored in the HostFile, until host_close() resets it. Where an
 * operation can be made to fail, intercept() consults the installed seam before the system is
 * touched. The seam pointer is shared by the whole file, so it has to be installed before the
 * calls it is meant to affect. Spooler calls go in order: spawn, write, finish.
 */
#include "platform/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Borrowed, not owned: the installed object must outlive every call made while it is set. Null
// means the real system is used throughout.
const HostSeam* g_seam = nullptr;

// Asks the seam whether an operation may go ahead; 0 means yes.
int intercept(HostOp op, const char* name, uint64_t* length) {
  // A seam may leave its fault hook null and still fix the clock or the environment, so both
  // pointers are tested.
  if (g_seam == nullptr || g_seam->fault == nullptr) return 0;
  uint64_t unused = 0;
  // The length goes in as the size asked for and may come back smaller, which is how a short read
  // or write is staged. Operations without a length hand over a dummy, so the hook can write
  // through the pointer regardless.
  return g_seam->fault(g_seam->ctx, op, name, length != nullptr ? length : &unused);
}

const char* name_of(const HostFile* file) { return file->name.c_str(); }

}  // namespace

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
  }
  return "?";
}

void host_install_seam(const HostSeam* seam) { g_seam = seam; }
const HostSeam* host_seam() { return g_seam; }

// With a get_env hook installed its answer is final: a null from it does not fall back to the real
// environment.
const char* host_getenv(const char* name) {
  if (g_seam != nullptr && g_seam->get_env != nullptr) return g_seam->get_env(g_seam->ctx, name);
  return std::getenv(name);
}

// With DRAVELOK_DRIVE_D set to /srv/d, "d:\BASES\X.SQL" becomes "/srv/d//BASES/X.SQL"; the doubled
// slash counts as one to the kernel. With the variable unset or empty the drive is dropped, giving
// "/BASES/X.SQL", while "D:X.SQL" becomes the relative "X.SQL".
std::string host_map_name(const char* dos_name) {
  std::string out;
  const char* rest = dos_name;
  const char c = dos_name[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && dos_name[1] == ':') {
    char var[] = "DRAVELOK_DRIVE_X";
    // The array holds 16 characters and a terminator, so sizeof is 17 and index 15 is the final X.
    // It is overwritten with the upper-case drive letter, so "d:" and "D:" read the same variable.
    var[sizeof var - 2] = static_cast<char>(c >= 'a' ? c - ('a' - 'A') : c);
    const char* root = host_getenv(var);
    if (root != nullptr && root[0] != '\0') {
      out = root;
      out += '/';
    }
    rest = dos_name + 2;
  }
  out += rest;
  // Runs over the whole result, so backslashes in the variable's value are converted too.
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

int host_path(const char* dos_name, std::string* path) { return host_resolve(host_map_name(dos_name), path); }

// The descriptor is set to -1 first and assigned only after every check has passed, so a failed
// open leaves a file that host_close() can take. The DOS name is stored even on failure; later
// calls on the handle pass it to the seam.
int host_open(const char* dos_name, OpenMode mode, HostFile* file) {
  file->fd = -1;
  file->name = dos_name;
  if (int err = intercept(HostOp::Open, dos_name, nullptr)) return err;
  // No open may hang on a FIFO or a device, none may make a terminal ours,
  // and nothing is ever written through a symbolic link.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    // O_NOFOLLOW concerns the last component only and gives ELOOP there; links in the directories
    // before it are still followed.
    case OpenMode::ReadNoLink: flags |= O_RDONLY | O_NOFOLLOW; break;
    case OpenMode::WriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case OpenMode::WriteAppend: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW; break;
    case OpenMode::WriteExisting: flags |= O_WRONLY | O_NOFOLLOW; break;
    case OpenMode::CreateExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case OpenMode::AppendExisting: flags |= O_WRONLY | O_APPEND | O_NOFOLLOW; break;
  }
  std::string path;
  if (int err = host_path(dos_name, &path)) return err;
  // The process umask still takes bits away from either value. An exclusively created file starts
  // out closed to group and others.
  const mode_t create_mode = mode == OpenMode::CreateExclusive ? 0600 : 0666;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, create_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // Only regular files are worked on: a directory opens for reading on
  // Linux, and a FIFO or a device would take the records somewhere else.
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  file->fd = fd;
  return 0;
}

// Loops until the request is filled, since pread may deliver less than asked. Reaching the end of
// the file is not an error: the result is 0 and *got is below length, so callers that need every
// byte must compare the two. After an error *got still counts what arrived before it.
int host_read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  uint64_t allowed = length;
  if (int err = intercept(HostOp::Read, name_of(file), &allowed)) return err;
  // A seam can only shorten the request; a larger value is ignored, as it would run past the
  // caller's buffer.
  if (allowed < length) length = static_cast<size_t>(allowed);
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < length) {
    const ssize_t n = ::pread(file->fd, out + *got, length - *got, static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

// Writes with pwrite (offset >= 0) or write (offset < 0, for append files).
int write_all(HostFile* file, const void* buffer, size_t length, int64_t offset) {
  uint64_t allowed = length;
  if (int err = intercept(HostOp::Write, name_of(file), &allowed)) return err;
  // If the seam allows 100 of 512 bytes, those 100 are really written and then ENOSPC is returned,
  // leaving the same partial data that a full disk would.
  const bool cut = allowed < length;
  if (cut) length = static_cast<size_t>(allowed);
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = offset >= 0
        ? ::pwrite(file->fd, in + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done))
        : ::write(file->fd, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero progress on a non-empty request would otherwise repeat this loop forever.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return cut ? ENOSPC : 0;
}

}  // namespace

int host_write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return write_all(file, buffer, length, static_cast<int64_t>(offset));
}

int host_append(HostFile* file, const void* buffer, size_t length) {
  // The -1 selects write(), which relies on the file having been opened in one of the append modes
  // to land at the end.
  return write_all(file, buffer, length, -1);
}

int host_size(HostFile* file, uint64_t* size) {
  *size = 0;
  if (int err = intercept(HostOp::Size, name_of(file), nullptr)) return err;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

// A size beyond the current end extends the file with zero bytes.
int host_truncate(HostFile* file, uint64_t size) {
  if (int err = intercept(HostOp::Truncate, name_of(file), nullptr)) return err;
  while (::ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

bool syncs_skipped() { return g_seam != nullptr && g_seam->no_sync; }

// One of the sync calls on an open file, through the seam.
int sync_by(HostFile* file, int (*call)(int)) {
  // The fault hook is asked before the skip test, so a sync can still be made to fail while real
  // syncs are turned off.
  if (int err = intercept(HostOp::Sync, name_of(file), nullptr)) return err;
  if (syncs_skipped()) return 0;
  while (call(file->fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int host_sync(HostFile* file) { return sync_by(file, ::fsync); }
int host_sync_data(HostFile* file) { return sync_by(file, ::fdatasync); }
int host_sync_fs(HostFile* file) { return sync_by(file, ::syncfs); }

namespace {

void fill_id(const struct stat& st, FileId* id) {
  id->dev = static_cast<uint64_t>(st.st_dev);
  id->ino = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds are joined into one integer, so times compare with a single ==: 2 s
  // and 5 ns become 2000000005. The cast comes before the multiplication to keep it in 64 bits.
  id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id->ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  id->mode = static_cast<uint32_t>(st.st_mode);
  id->uid = static_cast<uint32_t>(st.st_uid);
  id->gid = static_cast<uint32_t>(st.st_gid);
}

}  // namespace

bool FileId::regular() const { return S_ISREG(static_cast<mode_t>(mode)); }

bool same_file(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

// The change time is compared as well because a program can put the modification time back after a
// write, but doing so moves the change time.
bool same_version(const FileId& a, const FileId& b) {
  return same_file(a, b) && a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

int host_file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return errno;
  fill_id(st, id);
  return 0;
}

// Uses lstat, so a symbolic link is reported as the link itself and regular() is false for it. *id
// is cleared first and stays all zero on failure.
int host_name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  std::string mapped;
  if (int err = host_path(dos_name, &mapped)) return err;
  struct stat st;
  // An empty path stands for the current directory, but the kernel rejects an empty string with
  // ENOENT, hence the dot.
  if (::lstat(mapped.empty() ? "." : mapped.c_str(), &st) != 0) return errno;
  fill_id(st, id);
  return 0;
}

// Both changes are attempted even when the first fails, so permissions are still copied by a
// process that may not change owners. The mask drops execute and set-id bits: 0755 becomes 0644.
// If both fail, the error of the second is returned.
int host_set_owner(HostFile* file, const FileId& from) {
  int result = 0;
  if (::fchown(file->fd, from.uid, from.gid) != 0) result = errno;
  // After fchown, since a change of owner may clear permission bits.
  if (::fchmod(file->fd, static_cast<mode_t>(from.mode & 0666)) != 0) result = errno;
  return result;
}

std::string host_absolute_path(const char* dos_name) {
  std::string path;
  host_path(dos_name, &path);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  // Without a current directory the mapped name is returned still relative.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string out = cwd;
  // In the root directory cwd is already "/", and adding another separator would double it.
  if (out.back() != '/') out += '/';
  return out + path;
}

void host_close(HostFile* file) {
  if (file->fd >= 0) ::close(file->fd);
  // Makes a second close harmless: the kernel may have given the old number to another file by
  // then.
  file->fd = -1;
}

int host_remove(const char* dos_name) {
  if (int err = intercept(HostOp::Remove, dos_name, nullptr)) return err;
  std::string path;
  if (int err = host_path(dos_name, &path)) return err;
  if (::unlink(path.c_str()) != 0) return errno;
  return 0;
}

// Refuses to replace an existing target. The kernel's no-replace flag makes check and rename one
// step, where testing for the name first would leave a gap. Only the old name is shown to the
// seam.
int host_rename(const char* from_dos_name, const char* to_dos_name) {
  if (int err = intercept(HostOp::Rename, from_dos_name, nullptr)) return err;
  std::string from, to;
  if (int err = host_path(from_dos_name, &from)) return err;
  if (int err = host_path(to_dos_name, &to)) return err;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Any other error, such as EEXIST for a taken name, is a real answer and ends here.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the no-replace flag: link() refuses an existing
  // name just the same, and the old name goes only once the new one exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // If this fails, both names remain and refer to the same file, so no data is lost although an
  // error is returned.
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

// Unlike host_rename(), an existing target is replaced in one step: another process opening that
// name finds either the old file or the new one.
int host_replace(const char* from_dos_name, const char* to_dos_name) {
  if (int err = intercept(HostOp::Rename, from_dos_name, nullptr)) return err;
  std::string from, to;
  if (int err = host_path(from_dos_name, &from)) return err;
  if (int err = host_path(to_dos_name, &to)) return err;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

// Syncing a file does not by itself make its directory entry durable, so this is called on the
// directory after names in it were created, renamed or removed.
int host_sync_dir(const char* dos_dir) {
  if (int err = intercept(HostOp::SyncDir, dos_dir, nullptr)) return err;
  if (syncs_skipped()) return 0;
  std::string mapped;
  if (int err = host_path(dos_dir, &mapped)) return err;
  const char* path = mapped.empty() ? "." : mapped.c_str();
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = 0;
  // The error is saved before close(), which may overwrite errno.
  if (::fsync(fd) != 0) result = errno;
  ::close(fd);
  return result;
}

bool host_is_dir(const char* dos_name) {
  std::string path;
  if (host_path(dos_name, &path) != 0) return false;
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_parent_is_dir(const char* dos_name) {
  std::string path;
  if (host_path(dos_name, &path) != 0) return false;
  const size_t cut = path.find_last_of('/');
  // "GENERAL.SQL" has no separator, so its parent is "."; "/X" has its only one at index 0, and
  // cutting there would leave an empty string, so "/" is used; "/a/b" gives "/a".
  const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void* host_alloc(size_t size) {
  uint64_t asked = size;
  // Only the verdict counts here: a reduced length from the seam is not applied.
  if (intercept(HostOp::Alloc, "", &asked) != 0) return nullptr;
  // Big buffers are filled once and used whole: huge pages spare a fault
  // per 4 KiB page. Pages never touched still cost nothing.
  constexpr size_t kHuge = size_t{2} << 20;
  if (size >= kHuge) {
    // Rounds up to whole 2 MiB units, so 5 MiB becomes 6 MiB, and the advice below covers complete
    // huge pages.
    const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    void* block = nullptr;
    if (::posix_memalign(&block, kHuge, rounded) != 0) return nullptr;
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
  }
  // malloc(0) may return null, which a caller would take for lack of memory, so one byte is
  // requested instead.
  return std::malloc(size == 0 ? 1 : size);
}

// Serves both branches of host_alloc(), since memory from posix_memalign is released with free()
// too. Null is accepted.
void host_free(void* block) { std::free(block); }

int64_t host_now() {
  if (g_seam != nullptr && g_seam->fixed_clock) return g_seam->now;
  // Whole seconds are all that is asked for, and a run asks once per user:
  // the coarse clock answers that without a trip into the kernel's timers.
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

int32_t host_utc_offset(int64_t when) {
  if (g_seam != nullptr && g_seam->fixed_utc_offset) return g_seam->utc_offset;
  // The offset changes at most every quarter hour; a run asks for it once
  // per user, so keep the last answer for its quarter of an hour.
  static int64_t cached_slot = INT64_MIN;
  static int32_t cached_offset = 0;
  // Moments 900 to 1799 share slot 1, and 1800 begins slot 2. The cache is unlocked static state,
  // so calls must not overlap between threads.
  const int64_t slot = when / 900;
  if (slot != cached_slot) {
    const time_t t = static_cast<time_t>(when);
    struct tm local;
    // Returns before the cache is touched, so a failed conversion is not remembered.
    if (::localtime_r(&t, &local) == nullptr) return 0;
    cached_offset = static_cast<int32_t>(local.tm_gmtoff);
    cached_slot = slot;
  }
  return cached_offset;
}

int host_spawn_spooler(int* fd, int* pid) {
  *fd = -1;
  *pid = -1;
  if (int err = intercept(HostOp::Spawn, "lp", nullptr)) return err;
  int pipe_fds[2];
  // Close-on-exec keeps both original pipe ends out of the child. If it inherited the writing end,
  // it would never see end of input on its own pipe.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input does not carry the close-on-exec flag, so it is the one end
  // the child keeps.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  char arg0[] = "lp";
  char arg1[] = "-s";
  char arg2[] = "-o";
  char arg3[] = "raw";
  char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
  pid_t child = -1;
  // Returns the error number directly instead of setting errno.
  const int err = ::posix_spawnp(&child, "lp", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (err != 0) {
    ::close(pipe_fds[1]);
    return err;
  }
  // A spooler that dies early must not take the run down with it.
  ::signal(SIGPIPE, SIG_IGN);
  *fd = pipe_fds[1];
  *pid = static_cast<int>(child);
  return 0;
}

// Loops because a pipe may take only part of a buffer. With SIGPIPE ignored since the spawn, a
// spooler that has ended shows up here as EPIPE.
int host_write_fd(int fd, const void* buffer, size_t length) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void host_finish_spooler(int fd, int pid) {
  // Closing comes before waiting: the spooler reads until end of input, so the reverse order would
  // leave each side waiting for the other.
  if (fd >= 0) ::close(fd);
  if (pid > 0) {
    int status = 0;
    // Collects the child so it does not stay a zombie, retrying when a signal interrupts the wait.
    // The exit status is not passed on.
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void host_close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}
