// Files: by handle and by name.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/posix_host.h"

namespace {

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

int open_flags(OpenMode mode) {
  // No open may hang on a FIFO or a device, none may make a terminal ours,
  // and nothing is ever written through a symbolic link.
  const int always = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read: return always | O_RDONLY;
    case OpenMode::ReadNoLink: return always | O_RDONLY | O_NOFOLLOW;
    case OpenMode::WriteTruncate: return always | O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    case OpenMode::WriteAppend: return always | O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    case OpenMode::WriteExisting:
    case OpenMode::CheckWritable: return always | O_WRONLY | O_NOFOLLOW;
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
  if (::fstat(fd, &st) != 0) return HostError(HostOp::Open, errno);
  fill_id(st, id);
  if (S_ISDIR(st.st_mode)) return HostError(HostOp::Open, EISDIR);
  if (!S_ISREG(st.st_mode)) return HostError(HostOp::Open, EINVAL);
  if (mode != OpenMode::CheckWritable && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    return HostError(HostOp::Open, errno);
  }
  return {};
}

}  // namespace

HostError PosixHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  close(file);
  file->name = dos_name;
  const int flags = open_flags(mode);
  const mode_t create_mode = mode == OpenMode::CreateExclusive ? 0600 : 0666;
  auto open_target = [&](const Target& t) {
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
  const bool trusted = trust_active();
  if ((flags & O_CREAT) == 0 && !trusted) fd = open_target(target_as_written(dos_name));
  if (fd < 0 && (trusted || (flags & O_CREAT) != 0 || errno == ENOENT || errno == ENOTDIR)) {
    Target t;
    if (HostError err = target(dos_name, &t)) return err.as(HostOp::Open);
    fd = open_target(t);
  }
  if (fd < 0) return HostError(HostOp::Open, errno);
  if (HostError err = settle_opened(fd, flags, mode, &file->opened)) {
    ::close(fd);
    return err;
  }
  file->handle = HostHandle(fd);
  file->host = this;
  return {};
}

HostError PosixHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < length) {
    const ssize_t n = ::pread(fd_of(file->handle), out + *got, length - *got, static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostError(HostOp::Read, errno);
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return {};
}

namespace {

// One of the sync calls on an open file.
HostError sync_by(HostFile* file, int (*call)(int)) {
  while (call(PosixHost::fd_of(file->handle)) != 0) {
    if (errno != EINTR) return HostError(HostOp::Sync, errno);
  }
  return {};
}

}  // namespace

HostError PosixHost::write_all(int fd, const void* buffer, size_t length, int64_t offset) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = offset >= 0
        ? ::pwrite(fd, in + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done))
        : ::write(fd, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostError(HostOp::Write, errno);
    }
    if (n == 0) return HostError(HostOp::Write, ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

HostError PosixHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return write_all(fd_of(file->handle), buffer, length, static_cast<int64_t>(offset));
}

HostError PosixHost::append(HostFile* file, const void* buffer, size_t length) {
  return write_all(fd_of(file->handle), buffer, length, -1);
}

namespace {

// Copies [from_offset, from_offset + length) of one descriptor to the
// other at `to_offset`, in the kernel where it can, else through a buffer.
HostError copy_data(int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t length) {
  while (length > 0) {
    auto in = static_cast<off_t>(from_offset);
    auto out = static_cast<off_t>(to_offset);
    ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(std::min<uint64_t>(length, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      char buffer[64 * 1024];
      n = ::pread(from, buffer, static_cast<size_t>(std::min<uint64_t>(length, sizeof buffer)),
                  static_cast<off_t>(from_offset));
      if (n > 0 && ::pwrite(to, buffer, static_cast<size_t>(n), static_cast<off_t>(to_offset)) != n) n = -1;
    }
    if (n < 0) return HostError(HostOp::Write, errno);
    if (n == 0) return HostError(HostOp::Write, EIO);  // the source ended before its length
    from_offset += static_cast<uint64_t>(n);
    to_offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

HostError PosixHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                                uint64_t length) {
  const uint64_t end = from_offset + length;
  uint64_t at = from_offset;
  while (at < end) {
    // The next stretch of data; a file system that cannot tell holes has
    // none, and beyond the last data there is nothing left to copy.
    off_t data = ::lseek(fd_of(from->handle), static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    if (data < 0) data = static_cast<off_t>(at);
    if (static_cast<uint64_t>(data) >= end) break;
    off_t hole = ::lseek(fd_of(from->handle), data, SEEK_HOLE);
    const uint64_t stop = hole < 0 ? end : std::min<uint64_t>(static_cast<uint64_t>(hole), end);
    const uint64_t start = static_cast<uint64_t>(data);
    if (HostError err = copy_data(fd_of(from->handle), start, fd_of(to->handle), to_offset + (start - from_offset), stop - start)) return err;
    at = stop;
  }
  return {};
}

HostError PosixHost::size(HostFile* file, uint64_t* size) {
  *size = 0;
  struct stat st;
  if (::fstat(fd_of(file->handle), &st) != 0) return HostError(HostOp::Size, errno);
  *size = static_cast<uint64_t>(st.st_size);
  return {};
}

HostError PosixHost::truncate(HostFile* file, uint64_t size) {
  while (::ftruncate(fd_of(file->handle), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return HostError(HostOp::Truncate, errno);
  }
  return {};
}

HostError PosixHost::sync(HostFile* file) { return sync_by(file, ::fsync); }
HostError PosixHost::sync_fs(HostFile* file) { return sync_by(file, ::syncfs); }

void PosixHost::start_writeback(HostFile* file, uint64_t offset, uint64_t length) {
  if (length == 0) return;
  // Not every file system takes it; the sync does the work then.
  (void)::sync_file_range(fd_of(file->handle), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

void PosixHost::close(HostFile* file) {
  if (file->handle.valid()) ::close(fd_of(file->handle));
  file->handle = HostHandle();
}

HostError PosixHost::file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  struct stat st;
  if (::fstat(fd_of(file->handle), &st) != 0) return HostError(HostOp::Stat, errno);
  fill_id(st, id);
  return {};
}

HostError PosixHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Stat);
  struct stat st;
  if (::fstatat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return HostError(HostOp::Stat, errno);
  }
  fill_id(st, id);
  return {};
}

HostError PosixHost::set_owner(HostFile* file, const FileId& from) {
  HostError result;
  if (::fchown(fd_of(file->handle), from.uid, from.gid) != 0) result = HostError(HostOp::Owner, errno);
  // After fchown, since a change of owner may clear permission bits.
  if (::fchmod(fd_of(file->handle), static_cast<mode_t>(from.mode & 0666)) != 0) {
    result = HostError(HostOp::Owner, errno);
  }
  return result;
}

std::string PosixHost::current_dir() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  return out;
}

HostError PosixHost::remove(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Remove);
  if (::unlinkat(t.dirfd, t.path.c_str(), 0) != 0) return HostError(HostOp::Remove, errno);
  return {};
}

HostError PosixHost::rename(const char* from_dos_name, const char* to_dos_name) {
  Target from, to;
  if (HostError err = target(from_dos_name, &from)) return err.as(HostOp::Rename);
  if (HostError err = target(to_dos_name, &to)) return err.as(HostOp::Rename);
  const char* f = from.path.c_str();
  const char* t = to.path.c_str();
  if (::renameat2(from.dirfd, f, to.dirfd, t, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return HostError(HostOp::Rename, errno);
  // File systems without the no-replace flag: link() refuses an existing
  // name just the same, and the old name goes only once the new one exists.
  if (::linkat(from.dirfd, f, to.dirfd, t, 0) != 0) return HostError(HostOp::Rename, errno);
  if (::unlinkat(from.dirfd, f, 0) != 0) return HostError(HostOp::Rename, errno);
  return {};
}

HostError PosixHost::replace(const char* from_dos_name, const char* to_dos_name) {
  Target from, to;
  if (HostError err = target(from_dos_name, &from)) return err.as(HostOp::Rename);
  if (HostError err = target(to_dos_name, &to)) return err.as(HostOp::Rename);
  if (::renameat(from.dirfd, from.path.c_str(), to.dirfd, to.path.c_str()) != 0) {
    return HostError(HostOp::Rename, errno);
  }
  return {};
}

HostError PosixHost::sync_dir(const char* dos_dir) {
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::SyncDir);
  const int fd = ::openat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostError(HostOp::SyncDir, errno);
  HostError result;
  if (::fsync(fd) != 0) result = HostError(HostOp::SyncDir, errno);
  ::close(fd);
  return result;
}

namespace {

bool is_dir_path(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool PosixHost::is_dir(const char* dos_name) {
  if (trust_active()) {
    Target t;
    struct stat st;
    return !target(dos_name, &t) && ::fstatat(t.dirfd, t.path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  std::string dir;
  return !path(dos_name, &dir) && is_dir_path(dir);
}

HostError PosixHost::make_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::MakeDir);
  if (::mkdirat(t.dirfd, t.path.c_str(), 0700) != 0) return HostError(HostOp::MakeDir, errno);
  return {};
}

HostError PosixHost::remove_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Remove);
  // rmdir refuses a link itself, so nothing behind one goes.
  if (::unlinkat(t.dirfd, t.path.c_str(), AT_REMOVEDIR) != 0) return HostError(HostOp::Remove, errno);
  return {};
}

HostError PosixHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  names->clear();
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::List);
  const int fd = ::openat(t.dirfd, t.path.empty() ? "." : t.path.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return HostError(HostOp::List, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const HostError err(HostOp::List, errno);
    ::close(fd);
    return err;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  const HostError err(HostOp::List, errno);
  ::closedir(dir);
  return err;
}

bool PosixHost::parent_is_dir(const char* dos_name) {
  // The trusted walk reaches the directory that holds a name, or fails.
  Target t;
  if (trust_active()) return !target(dos_name, &t);
  std::string file;
  if (path(dos_name, &file)) return false;
  const size_t cut = file.find_last_of('/');
  return is_dir_path(cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut));
}

void PosixHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  if (!file->is_open()) return;
  // The descriptor's own entry reaches the very file, whatever has become
  // of its name since.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_of(file->handle));
  const int fd = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != file->opened.dev ||
      static_cast<uint64_t>(st.st_ino) != file->opened.ino) {
    ::close(fd);
    return;
  }
  twin->handle = HostHandle(fd);
  twin->host = this;
  twin->name = file->name;
  twin->opened = file->opened;
}
