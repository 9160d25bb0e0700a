// The host's files by handle: open, read, write, sync and close one file.
#ifndef DRAVELOK_PLATFORM_HOST_FILES_H_
#define DRAVELOK_PLATFORM_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/errors.h"

class Host;

/// A host's own handle on what it opened (a file, a directory, a lock, a
/// spooler's pipe): a descriptor on Linux, a HANDLE's bits on Windows, a
/// number in the memory host. Only the host that made it looks inside.
class HostHandle {
 public:
  constexpr HostHandle() = default;
  constexpr explicit HostHandle(intptr_t raw) : raw_(raw) {}
  /// What the host that made it put in.
  constexpr intptr_t raw() const { return raw_; }
  constexpr bool valid() const { return raw_ >= 0; }
  bool operator==(const HostHandle&) const = default;

 private:
  intptr_t raw_ = -1;
};

/// What a host holds for its caller until it is given back (a directory
/// anchored, a lock): the host's handle and the host, never copied.
struct HostHeld {
  HostHandle handle;
  Host* host = nullptr;
  HostHeld() = default;
  HostHeld(const HostHeld&) = delete;
  HostHeld& operator=(const HostHeld&) = delete;

 protected:
  ~HostHeld() = default;
};

enum class OpenMode : uint8_t {
  Read,            // read only
  ReadNoLink,      // read only, refusing a symbolic link (ELOOP)
  WriteTruncate,   // write only, created or emptied
  WriteAppend,     // write only, created when missing, every write at the end
  WriteExisting,   // write only, never created nor truncated
  CreateExclusive, // write only, a new file (EEXIST when the name exists), mode 0600
  AppendExisting,  // write only, never created, every write at the end
  CheckWritable,   // as WriteExisting, only to show that it opens: nothing is read or written through it
};

/// What identifies a file and tells whether it changed.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint32_t mode = 0;  // type and permission bits, as Linux numbers them
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool regular() const;
  /// What the file is, in words ("a directory", "a named pipe", ...).
  const char* kind() const;
};

bool same_file(const FileId& a, const FileId& b);     // dev and inode
bool same_version(const FileId& a, const FileId& b);  // also size, mtime, ctime

/// Which of the program's threads an operation comes from: a test host
/// counts each thread's operations on their own, which keeps a sweep of
/// faults deterministic while threads run side by side. An open file says
/// it when it serves one thread only.
enum class HostThread : uint8_t {
  Run,      // the run's own
  Helper,   // the second half of work shared with the helper (see HostThreads::share_work)
  Flusher,  // the flushes behind a writer (see FlushBehind)
};

/// An open file; closed (by the host that opened it) when it goes out of
/// scope.
struct HostFile {
  HostHandle handle;
  Host* host = nullptr;  // the host that opened it
  std::string name;      // DOS name, as opened
  FileId opened;         // the file as it was found when opened
  HostThread thread = HostThread::Run;
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  ~HostFile();
  bool is_open() const { return handle.valid(); }
};

/// One read of a batch: `length` bytes at `offset` into `buffer`.
struct ReadPiece {
  void* buffer;
  size_t length;
  uint64_t offset;
};

/// One write of a batch: `length` bytes from `buffer` at `offset`.
struct WritePiece {
  const void* buffer;
  size_t length;
  uint64_t offset;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;
  /// Opens a regular file (EISDIR for a directory, EINVAL for anything else
  /// that is no regular file); never blocks, and every mode that writes
  /// refuses a symbolic link as the last component (ELOOP).
  virtual HostError open(const char* dos_name, OpenMode mode, HostFile* file) = 0;
  /// Reads up to `length` bytes at `offset`. *got receives the bytes
  /// delivered (fewer at the end of the file, or before an error).
  virtual HostError read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) = 0;
  /// Writes all `length` bytes at `offset`; a short write reports ENOSPC.
  virtual HostError write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) = 0;
  /// Writes every piece of a batch, each as write_at would, with as few
  /// calls into the system as it can (many small writes to one file in a
  /// few calls). The first piece that fails or comes up short gives the
  /// result: the pieces before it are written, later ones may be or not.
  virtual HostError write_pieces(HostFile* file, const WritePiece* pieces, size_t count) = 0;
  /// Writes all `length` bytes at the end of a file opened to append.
  virtual HostError append(HostFile* file, const void* buffer, size_t length) = 0;
  /// Copies `length` bytes at `from_offset` of one open file to `to_offset`
  /// of another inside the kernel: the source's holes are skipped (they
  /// stay holes in the copy; set its length afterwards), shared extents may
  /// stay shared. A copy cut short reports ENOSPC.
  virtual HostError copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                               uint64_t length) = 0;
  virtual HostError size(HostFile* file, uint64_t* size) = 0;
  virtual HostError truncate(HostFile* file, uint64_t size) = 0;
  virtual HostError sync(HostFile* file) = 0;
  /// Flushes the whole file system that holds the file (syncfs): one call
  /// for many files written on it.
  virtual HostError sync_fs(HostFile* file) = 0;
  /// Asks the system to begin writing `length` bytes at `offset` to the
  /// device now, without waiting, so that a later sync waits only for what
  /// is still unwritten. A hint: nothing is durable for it, and a write
  /// error shows at that sync.
  virtual void start_writeback(HostFile* file, uint64_t offset, uint64_t length) = 0;
  virtual void close(HostFile* file) = 0;
  /// Identity of an open file.
  virtual HostError file_id(HostFile* file, FileId* id) = 0;
  /// Identity of a name, not following a final symbolic link; missing()
  /// when the name does not exist.
  virtual HostError name_id(const char* dos_name, FileId* id) = 0;
  /// Gives the file the owner and group of `from` and its permission bits
  /// masked with 0666 (no set-id or execute bits). Fails, harmlessly, for
  /// a process that may not give files away.
  virtual HostError set_owner(HostFile* file, const FileId& from) = 0;
  /// Opens the file `file` is open on once more, for reading: many small
  /// reads of two threads through one open file contend for it, through
  /// two they do not. Left closed where that cannot be had (then reads
  /// share `file`).
  virtual void open_twin(HostFile* file, HostFile* twin) = 0;
  /// A second handle on the file `file` is open on, that goes on reaching
  /// it after `file` is closed (its flushes, for one).
  virtual HostError duplicate(HostFile* file, HostFile* copy) = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_FILES_H_
