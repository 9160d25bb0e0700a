// Files: by handle and by name.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host_seam.h"

namespace {

const char* name_of(const HostFile* file) { return file->name.c_str(); }

// Joins seconds and nanoseconds into one count, so 2 s and 5 ns become 2000000005; same_version
// compares these stamps exactly.
void fill_id(const struct stat& st, FileId* id) {
  id->dev = static_cast<uint64_t>(st.st_dev);
  id->ino = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<uint64_t>(st.st_size);
  id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id->ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  id->mode = static_cast<uint32_t>(st.st_mode);
  id->uid = static_cast<uint32_t>(st.st_uid);
  id->gid = static_cast<uint32_t>(st.st_gid);
}

// Turns a mode into openat flags. WriteExisting and CheckWritable share theirs and part ways only
// in settle_opened.
int open_flags(OpenMode mode) {
  // No open may hang on a FIFO or a device, none may make a terminal ours,
  // and nothing is ever written through a symbolic link.
  const int always = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read: return always | O_RDONLY;
    case OpenMode::ReadNoLink: return always | O_RDONLY | O_NOFOLLOW;
    case OpenMode::WriteTruncate: return always | O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    // O_APPEND lets the kernel place each write at the end of the file, which is why host_append
    // passes no offset.
    case OpenMode::WriteAppend: return always | O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    case OpenMode::WriteExisting:
    case OpenMode::CheckWritable: return always | O_WRONLY | O_NOFOLLOW;
    // O_EXCL makes the open fail with EEXIST when the name is taken, even by a symbolic link.
    case OpenMode::CreateExclusive: return always | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::AppendExisting: return always | O_WRONLY | O_APPEND | O_NOFOLLOW;
  }
  return always | O_RDONLY;
}

// Only regular files are worked on: a directory opens for reading on
// Linux, and a FIFO or a device would take the records somewhere else.
// Once that is known, reads and writes may block as on any file; a file
// only checked is neither read nor written.
HostError settle_opened(int fd, int flags, OpenMode mode, FileId* id) {
  struct stat st;
  // Looks at the descriptor, not the name, so the file judged is the one that was opened even if
  // the name has changed hands since.
  if (::fstat(fd, &st) != 0) return host_last_error();
  // Filled before the kind is judged: after EISDIR or EINVAL the id still tells what was refused.
  fill_id(st, id);
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // F_SETFL replaces the status flags as a whole: the mask drops O_NONBLOCK and must keep
  // O_APPEND, or an append file would write at its descriptor's position.
  if (mode != OpenMode::CheckWritable && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) return host_last_error();
  return {};
}

}  // namespace

// The source gives up its descriptor, so that its destructor does not close the one now owned
// here.
HostFile::HostFile(HostFile&& other) noexcept : fd(other.fd), name(std::move(other.name)), opened(other.opened) {
  other.fd = -1;
}

// Closes the descriptor held so far before taking the other's; without the self check, a file
// assigned to itself would lose its own.
HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    host_close(this);
    fd = other.fd;
    name = std::move(other.name);
    opened = other.opened;
    other.fd = -1;
  }
  return *this;
}

HostFile::~HostFile() { host_close(this); }

// Reuses `file`: what it held is closed first, and its fd stays -1 unless the whole open succeeds.
// The name is set before anything can fail, so it is there after a failure too.
HostError host_open(const char* dos_name, OpenMode mode, HostFile* file) {
  host_close(file);
  file->name = dos_name;
  if (HostError err = host_intercept(HostOp::Open, dos_name, nullptr)) return err;
  const int flags = open_flags(mode);
  // An exclusively created file starts out private to its owner; the others get the usual 0666,
  // less the umask.
  const mode_t create_mode = mode == OpenMode::CreateExclusive ? 0600 : 0666;
  auto open_target = [&](const HostTarget& t) {
    int fd;
    do {
      fd = ::openat(t.dirfd, t.path.c_str(), flags, create_mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  // A file that is only opened is tried by its name as written first: the
  // name resolves to itself whenever it exists, and the look that would
  // find that out costs as much as the open.
  // As root every name takes the trusted walk, which tries it as written.
  int fd = -1;
  const bool trusted = host_trust_active();
  // Modes that create skip this try: with only user.bbs on disk, opening USER.BBS with O_CREAT at
  // once would make a second file beside it.
  if ((flags & O_CREAT) == 0 && !trusted) fd = open_target(host_target_as_written(dos_name));
  // Looks the name up only when it was missing as written: USER.BBS fails with ENOENT, and
  // host_target then finds user.bbs. Another failure, such as EACCES, is final, and errno still
  // holds it below.
  if (fd < 0 && (trusted || (flags & O_CREAT) != 0 || errno == ENOENT || errno == ENOTDIR)) {
    HostTarget t;
    if (HostError err = host_target(dos_name, &t)) return err;
    fd = open_target(t);
  }
  if (fd < 0) return host_last_error();
  // The error is already saved in `err` when the descriptor is closed, so close cannot overwrite
  // it.
  if (HostError err = settle_opened(fd, flags, mode, &file->opened)) {
    ::close(fd);
    return err;
  }
  file->fd = fd;
  return {};
}

// Reads until `length` bytes are in or the file ends. The end is no error: 100 bytes asked at
// offset 950 of a 1000-byte file give *got = 50 and success, so callers must compare *got with
// what they asked for.
HostError host_read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  uint64_t allowed = length;
  if (HostError err = host_intercept(HostOp::Read, name_of(file), &allowed)) return err;
  // A smaller allowance from the seam shortens the read, which then looks to the caller like the
  // end of the file.
  if (allowed < length) length = static_cast<size_t>(allowed);
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < length) {
    // pread leaves the descriptor's position alone, so reads in two threads do not move each
    // other's place.
    const ssize_t n = ::pread(file->fd, out + *got, length - *got, static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      // *got keeps the count of bytes read before the failure.
      return host_last_error();
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return {};
}

namespace {

// Writes with pwrite (offset >= 0) or write (offset < 0, for append files).
HostError write_all(HostFile* file, const void* buffer, size_t length, int64_t offset) {
  uint64_t allowed = length;
  if (HostError err = host_intercept(HostOp::Write, name_of(file), &allowed)) return err;
  // The seam can cut a write short as a full disk would: of 512 bytes with 100 allowed, 100 are
  // written and the call still ends in ENOSPC.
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
      return host_last_error();
    }
    // No progress without an error would loop forever, so it counts as a full device.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return cut ? HostError(ENOSPC) : HostError();
}

// One of the sync calls on an open file, through the seam.
HostError sync_by(HostFile* file, int (*call)(int)) {
  // Asked before the skip below, so the seam sees every sync, and can fail it, even when syncs are
  // skipped.
  if (HostError err = host_intercept(HostOp::Sync, name_of(file), nullptr)) return err;
  if (host_syncs_skipped()) return {};
  while (call(file->fd) != 0) {
    if (errno != EINTR) return host_last_error();
  }
  return {};
}

}  // namespace

// The offset must fit in int64_t, since write_all takes a negative one to mean append.
HostError host_write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return write_all(file, buffer, length, static_cast<int64_t>(offset));
}

// Expects a file opened in one of the append modes: plain write() goes wherever the descriptor
// stands.
HostError host_append(HostFile* file, const void* buffer, size_t length) {
  return write_all(file, buffer, length, -1);
}

namespace {

// Copies [from_offset, from_offset + length) of one descriptor to the
// other at `to_offset`, in the kernel where it can, else through a buffer.
HostError copy_data(int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t length) {
  while (length > 0) {
    // The kernel call advances the offsets it is given, so it gets copies; the real ones move
    // once, below, by whichever way the bytes were copied.
    auto in = static_cast<off_t>(from_offset);
    auto out = static_cast<off_t>(to_offset);
    // Asks for at most 1 GiB a call; the kernel may copy less, and the loop goes on from there.
    ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(std::min<uint64_t>(length, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean that the kernel cannot copy between these two files, not that the copy
    // failed. One buffer is then copied by hand: 200000 bytes take at least four rounds, three of
    // 65536 and one of 3392.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      char buffer[64 * 1024];
      n = ::pread(from, buffer, static_cast<size_t>(std::min<uint64_t>(length, sizeof buffer)),
                  static_cast<off_t>(from_offset));
      if (n > 0 && ::pwrite(to, buffer, static_cast<size_t>(n), static_cast<off_t>(to_offset)) != n) n = -1;
    }
    if (n < 0) return host_last_error();
    // Without this, a source shorter than promised would keep the loop turning without progress.
    if (n == 0) return EIO;  // the source ended before its length
    from_offset += static_cast<uint64_t>(n);
    to_offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

// Copies only the stretches that hold data. Holes are skipped, not written as zeros: the target
// keeps what it has there, and a hole at the end does not lengthen it.
HostError host_copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset, uint64_t length) {
  uint64_t allowed = length;
  if (HostError err = host_intercept(HostOp::Write, name_of(to), &allowed)) return err;
  const uint64_t end = from_offset + std::min(allowed, length);
  uint64_t at = from_offset;
  while (at < end) {
    // The next stretch of data; a file system that cannot tell holes has
    // none, and beyond the last data there is nothing left to copy.
    off_t data = ::lseek(from->fd, static_cast<off_t>(at), SEEK_DATA);
    // ENXIO means no data from `at` to the end of the file, only a hole or nothing.
    if (data < 0 && errno == ENXIO) break;
    // Any other failure means holes cannot be told, so everything from here on is taken as data.
    if (data < 0) data = static_cast<off_t>(at);
    if (static_cast<uint64_t>(data) >= end) break;
    off_t hole = ::lseek(from->fd, data, SEEK_HOLE);
    const uint64_t stop = hole < 0 ? end : std::min<uint64_t>(static_cast<uint64_t>(hole), end);
    const uint64_t start = static_cast<uint64_t>(data);
    // Data keeps its distance from the start of the range: copying from 1000 to 0, a stretch found
    // at 5096 lands at 4096.
    if (HostError err = copy_data(from->fd, start, to->fd, to_offset + (start - from_offset), stop - start)) return err;
    at = stop;
  }
  // The part allowed has been copied by now; the caller still learns that the rest did not fit.
  return allowed < length ? HostError(ENOSPC) : HostError();
}

HostError host_size(HostFile* file, uint64_t* size) {
  *size = 0;
  if (HostError err = host_intercept(HostOp::Size, name_of(file), nullptr)) return err;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return host_last_error();
  *size = static_cast<uint64_t>(st.st_size);
  return {};
}

// Works both ways: a size beyond the end lengthens the file with zeros.
HostError host_truncate(HostFile* file, uint64_t size) {
  if (HostError err = host_intercept(HostOp::Truncate, name_of(file), nullptr)) return err;
  while (::ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return host_last_error();
  }
  return {};
}

// From here down the calls differ in reach: fsync covers data and metadata, fdatasync leaves out
// metadata not needed to read the data back, and syncfs flushes the whole file system the file is
// on.
HostError host_sync(HostFile* file) { return sync_by(file, ::fsync); }
HostError host_sync_data(HostFile* file) { return sync_by(file, ::fdatasync); }
HostError host_sync_fs(HostFile* file) { return sync_by(file, ::syncfs); }

void host_start_writeback(HostFile* file, uint64_t offset, uint64_t length) {
  // A zero length must stop here, as sync_file_range takes it to mean everything up to the end of
  // the file.
  if (host_syncs_skipped() || length == 0) return;
  // Not every file system takes it; the sync does the work then.
  (void)::sync_file_range(file->fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

// May be called again, since fd is -1 afterwards. EINTR is not retried: Linux has released the
// number by then, and another thread's open may already have it.
void host_close(HostFile* file) {
  if (file->fd >= 0) ::close(file->fd);
  file->fd = -1;
}

bool FileId::regular() const { return S_ISREG(static_cast<mode_t>(mode)); }

// Whatever matches none of the tests, such as a character or block device, ends as a device.
const char* FileId::kind() const {
  const auto m = static_cast<mode_t>(mode);
  if (S_ISREG(m)) return "a regular file";
  if (S_ISDIR(m)) return "a directory";
  if (S_ISLNK(m)) return "a symbolic link";
  if (S_ISFIFO(m)) return "a named pipe";
  if (S_ISSOCK(m)) return "a socket";
  return "a device";
}

// Inode numbers are unique only within one device, so both must match.
bool same_file(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

// ctime catches a rewrite that keeps the size and sets mtime back. It also moves on a change of
// owner or mode, so a file no longer matches its earlier id after host_set_owner.
bool same_version(const FileId& a, const FileId& b) {
  return same_file(a, b) && a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

HostError host_file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  if (HostError err = host_intercept(HostOp::Stat, name_of(file), nullptr)) return err;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return host_last_error();
  fill_id(st, id);
  return {};
}

// Does not follow a link in the last component: the id is then the link's own, and kind() says so.
HostError host_name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  if (HostError err = host_intercept(HostOp::Stat, dos_name, nullptr)) return err;
  HostTarget t;
  if (HostError err = host_target(dos_name, &t)) return err;
  struct stat st;
  // fstatat refuses an empty path, so the current directory is named as a dot.
  if (::fstatat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return host_last_error();
  }
  fill_id(st, id);
  return {};
}

// Tries both changes even if the first fails; when both fail, the mode's error is the one
// returned. The mask drops execute and set-id bits, so 0755 becomes 0644.
HostError host_set_owner(HostFile* file, const FileId& from) {
  if (HostError err = host_intercept(HostOp::Owner, name_of(file), nullptr)) return err;
  HostError result;
  if (::fchown(file->fd, from.uid, from.gid) != 0) result = host_last_error();
  // After fchown, since a change of owner may clear permission bits.
  if (::fchmod(file->fd, static_cast<mode_t>(from.mode & 0666)) != 0) result = host_last_error();
  return result;
}

std::string host_current_dir() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  std::string out = cwd;
  // Callers append names directly, so the result ends in one slash; the root already has it.
  if (out.back() != '/') out += '/';
  return out;
}

namespace {

// With no current directory to be had, `current_dir` is empty and a relative path stays relative;
// host_normal_path then returns it untouched.
std::string against(const std::string& current_dir, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : current_dir + path;
}

}  // namespace

std::string host_absolute_path(const char* dos_name, const std::string& current_dir) {
  std::string path;
  // When the look-up fails, as when two entries match case-blind, the name is used as written.
  if (host_path(dos_name, &path)) path = host_map_name(dos_name);
  return against(current_dir, path);
}

std::string host_absolute_path_as_written(const char* dos_name, const std::string& current_dir) {
  return against(current_dir, host_map_name(dos_name));
}

// Works on the text alone, without asking the file system: "/bbs/./msg//../USER.BBS" becomes
// "/bbs/USER.BBS". A ".." after a symbolic link therefore drops the link's name rather than going
// to its target's parent.
std::string host_normal_path(const std::string& absolute) {
  if (absolute.empty() || absolute[0] != '/') return absolute;  // no current directory to be had
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= absolute.size()) {
    size_t end = absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(at, end - at);
    if (part == "..") {
      // A ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string host_absolute_path(const char* dos_name) { return host_absolute_path(dos_name, host_current_dir()); }

HostError host_remove(const char* dos_name) {
  if (HostError err = host_intercept(HostOp::Remove, dos_name, nullptr)) return err;
  HostTarget t;
  if (HostError err = host_target(dos_name, &t)) return err;
  // Without AT_REMOVEDIR a directory is refused. A symbolic link is itself removed, not its
  // target.
  if (::unlinkat(t.dirfd, t.path.c_str(), 0) != 0) return host_last_error();
  return {};
}

namespace {

// The seam's word on a rename, then both names' targets.
HostError rename_targets(const char* from_dos_name, const char* to_dos_name, HostTarget* from, HostTarget* to) {
  if (HostError err = host_intercept(HostOp::Rename, from_dos_name, nullptr)) return err;
  if (HostError err = host_target(from_dos_name, from)) return err;
  // The new name is matched case-blind too: with new.bbs on disk, a rename to NEW.BBS is refused
  // as existing, while host_replace overwrites new.bbs.
  return host_target(to_dos_name, to);
}

}  // namespace

HostError host_rename(const char* from_dos_name, const char* to_dos_name) {
  HostTarget from, to;
  if (HostError err = rename_targets(from_dos_name, to_dos_name, &from, &to)) return err;
  const char* f = from.path.c_str();
  const char* t = to.path.c_str();
  if (::renameat2(from.dirfd, f, to.dirfd, t, RENAME_NOREPLACE) == 0) return {};
  // A taken name (EEXIST) returns here; only errors that speak of the flag itself go on to link().
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return host_last_error();
  // File systems without the no-replace flag: link() refuses an existing
  // name just the same, and the old name goes only once the new one exists.
  if (::linkat(from.dirfd, f, to.dirfd, t, 0) != 0) return host_last_error();
  // If this fails, the file is left under both names.
  if (::unlinkat(from.dirfd, f, 0) != 0) return host_last_error();
  return {};
}

HostError host_replace(const char* from_dos_name, const char* to_dos_name) {
  HostTarget from, to;
  if (HostError err = rename_targets(from_dos_name, to_dos_name, &from, &to)) return err;
  // An existing target is replaced in one step, so the name leads to either the old file or the
  // new one throughout.
  if (::renameat(from.dirfd, from.path.c_str(), to.dirfd, to.path.c_str()) != 0) return host_last_error();
  return {};
}

HostError host_sync_dir(const char* dos_dir) {
  if (HostError err = host_intercept(HostOp::SyncDir, dos_dir, nullptr)) return err;
  if (host_syncs_skipped()) return {};
  HostTarget t;
  if (HostError err = host_target(dos_dir, &t)) return err;
  const int fd = ::openat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return host_last_error();
  HostError result;
  // Makes creations, renames and removals in the directory durable, which syncing the files
  // themselves need not do.
  if (::fsync(fd) != 0) result = host_last_error();
  ::close(fd);
  return result;
}

namespace {

bool is_dir_path(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Follows a symbolic link to a directory, unlike host_name_id; any failure counts as no.
bool host_is_dir(const char* dos_name) {
  if (host_trust_active()) {
    HostTarget t;
    struct stat st;
    return !host_target(dos_name, &t) && ::fstatat(t.dirfd, t.path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  std::string path;
  return !host_path(dos_name, &path) && is_dir_path(path);
}

bool host_parent_is_dir(const char* dos_name) {
  // The trusted walk reaches the directory that holds a name, or fails.
  HostTarget t;
  if (host_trust_active()) return !host_target(dos_name, &t);
  std::string path;
  if (host_path(dos_name, &path)) return false;
  const size_t cut = path.find_last_of('/');
  // "msg/general/x" asks about "msg/general", "/x" about "/", and a bare "x" about the current
  // directory.
  return is_dir_path(cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut));
}
