// The host layer: the one place that talks to the operating system.
//
// Every file, clock, environment, memory and process operation of the
// program goes through the functions below, so that tests can substitute
// the clock and the environment and make any single operation fail, come
// up short or stop the process (see HostSeam). Nothing above this layer
// calls the system or reads errno.
//
// Names handed to this layer are in DOS form ("D:\BASES\GENERAL.SQL");
// host_map_name() turns them into the Linux path that is really opened.
//
// Return convention: functions returning HostError give a false value on
// success and the system's error otherwise; its words() say why.
#ifndef DRAVELOK_PLATFORM_HOST_H_
#define DRAVELOK_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>

/// An operating-system error as it leaves the host layer; 0 is none.
struct [[nodiscard]] HostError {
  int code = 0;  // the system's number: what the seam injects and tests compare
  constexpr HostError() = default;
  constexpr HostError(int c) : code(c) {}  // NOLINT: the seam and the layer speak errno
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
  /// No such file, or a directory on the way is missing.
  bool missing() const;
  /// Another process holds the lock.
  bool busy() const;
  /// A directory on the way is one a run as root does not go through
  /// (see PathTrust).
  bool untrusted() const;
  /// Why, in words, for the reason line of a message.
  const char* words() const;
};

/// Errors the program itself raises through the layer's type.
HostError host_error_changed();  // the file is not the one expected (ESTALE)
HostError host_error_io();       // a read came up short (EIO)
HostError host_error_untrusted();  // a directory on the way is not safe for root

/// Operations a test can intercept through HostSeam::fault.
enum class HostOp : uint8_t {
  Open,
  Read,
  Write,
  Size,
  Truncate,
  Sync,
  SyncDir,
  Remove,
  Rename,
  Alloc,
  Spawn,
  Lock,
  Stat,   // the identity of a file or a name
  Owner,  // a change of owner or of the process's account
};

/// Short human-readable name of an operation, for test diagnostics.
const char* host_op_name(HostOp op);

/// Substitutes for the real environment, installed by tests.
struct HostSeam {
  void* ctx = nullptr;
  /// Called before each intercepted operation with the DOS name of the file
  /// (or "" where there is none). Returning an errno value makes the
  /// operation fail with it and do nothing. For Read and Write, the hook may
  /// lower *length to make the transfer come up short (a Write cut short
  /// then reports ENOSPC, as a full disk does). For Alloc, *length is the
  /// size asked for. To simulate a crash, the hook ends the process itself.
  int (*fault)(void* ctx, HostOp op, const char* name, uint64_t* length) = nullptr;
  /// When set, syncs succeed without reaching the disk: where durability is
  /// simulated or not what is tried, and every sync costs milliseconds.
  bool no_sync = false;
  /// When set, the clock reads this many seconds since 1970-01-01 UTC.
  bool fixed_clock = false;
  int64_t now = 0;
  /// When set, the local time is this many seconds ahead of UTC.
  bool fixed_utc_offset = false;
  int32_t utc_offset = 0;
  /// When set, environment look-ups go here instead of the process
  /// environment; a null result means "not set".
  const char* (*get_env)(void* ctx, const char* name) = nullptr;
  /// -1: decide from the locale; 0: pass console bytes unchanged;
  /// 1: write code page 437 bytes as UTF-8.
  int console_utf8 = -1;
  /// When non-null, console output is appended here instead of stdout.
  std::string* console_sink = nullptr;
  /// When non-null, standard error lines go here (with a console sink and
  /// without this one, they are dropped).
  std::string* error_sink = nullptr;
  /// When set, shared work goes to the helper thread as it does without a
  /// seam, and `fault` is called from both threads: for a hook that only
  /// reads, to test what the threads deliver.
  bool share_work = false;
};

/// Installs a seam (or removes it, with null). The seam must outlive its use.
void host_install_seam(const HostSeam* seam);
const HostSeam* host_seam();

// ---- Names --------------------------------------------------------------

/// Maps a DOS name onto the Linux file system: a leading "X:" is replaced by
/// the value of DRAVELOK_DRIVE_X and "/" when that is set and not empty, and
/// dropped otherwise; then every backslash becomes "/".
std::string host_map_name(const char* dos_name);

/// The Linux path that a DOS name stands for: host_map_name(), then, when
/// that does not exist as written, each component looked up case-blind
/// (ASCII letters) in its directory; a unique match is taken, and a
/// component without one ends the lookup (the rest stays as written).
/// Fails (ENOTUNIQ) when two names match a component.
HostError host_path(const char* dos_name, std::string* path);
/// The same for a Linux path.
HostError host_resolve(const std::string& path, std::string* resolved);
/// The entry of directory `dir` (a Linux path) that matches `name`
/// case-blind; missing() for none, ENOTUNIQ for two or more.
HostError host_find_entry(const std::string& dir, const std::string& name, std::string* found);
/// The entry of the directory that DOS name `dos_dir` stands for that
/// matches `name` case-blind, as host_find_entry; through its anchor when
/// it has one.
HostError host_find_in_dir(const char* dos_dir, const std::string& name, std::string* found);
/// Forgets the directories read for case-blind look-ups (once per run).
void host_forget_names();

// ---- The board's directories ---------------------------------------------

/// A directory opened once for a run. While it lives, the directory's own
/// DOS name and every name that begins with it and names an entry directly
/// in it are reached through the open directory (openat and the like),
/// never through the path again: a link swapped on the path meanwhile
/// changes nothing.
struct DirAnchor {
  int fd = -1;
  std::string prefix;  // the DOS name of the directory, as the run spells it
  std::string mapped;  // the same as the file system sees it (host_map_name)
  DirAnchor() = default;
  DirAnchor(const DirAnchor&) = delete;
  DirAnchor& operator=(const DirAnchor&) = delete;
  ~DirAnchor();
};
/// Opens the directory `dos_dir` names ("" for the current one) and
/// anchors the names in it to it.
HostError host_anchor_dir(const char* dos_dir, DirAnchor* anchor);

// ---- A trusted path as root -----------------------------------------------

/// A directory, or a symbolic link on the way to one, that a run as root
/// does not go through, and why.
struct UntrustedDir {
  std::string path;             // absolute, as walked (the links before it resolved)
  uint32_t uid = 0;             // its owner
  bool link = false;            // a symbolic link: not followed
  bool foreign = false;         // owned by neither root nor the board's account
  bool group_writable = false;  // its group may write it, and it is not sticky
  bool other_writable = false;  // anyone may write it, and it is not sticky
};

/// Root may write where the board's account may not, so no other account
/// may steer a run as root anywhere. While a PathTrust lives in a process
/// that began it as root, every name the layer reaches outside an anchored
/// directory, and every anchored directory itself, is reached from "/" one
/// directory at a time, each opened from the one before it without
/// following a link (openat, O_NOFOLLOW). A directory is gone through only
/// when root or the board's account owns it and no one else may write it
/// (unless it is sticky); a link is followed only when root or the board's
/// account owns it; ".." leads to the parent of the directory reached; a
/// name not there as written is matched case-blind within the directory
/// reached. Anything else fails untrusted() and host_untrusted() says why.
/// A few descriptors of the directories walked are kept (shared parents of
/// many areas are walked once), and the operation on the name goes through
/// the descriptor of its directory, never through the path again. Until
/// host_trust_account() names the board's account, directories and links
/// of other owners are gone through and noted.
struct PathTrust {
  PathTrust();
  ~PathTrust();
  PathTrust(const PathTrust&) = delete;
  PathTrust& operator=(const PathTrust&) = delete;
  /// Whether the walk is on: the process runs as root.
  bool active() const;
};
/// The board's account from here on; untrusted() when a directory or link
/// walked before it belongs to neither root nor this account.
HostError host_trust_account(uint32_t uid);
/// Walks to the directory that holds `dos_name` (to the directory itself
/// when the name ends in a separator): untrusted() for a directory or link
/// on the way that the run may not go through, missing() when one is not
/// there.
HostError host_trust_way_to(const char* dos_name);
/// What the last untrusted() failure found.
const UntrustedDir& host_untrusted();
/// The name of the account `uid`, or its number when it has none.
std::string host_account_name(uint32_t uid);

/// Value of an environment variable, or null when it is not set.
const char* host_getenv(const char* name);

// ---- Files by handle ----------------------------------------------------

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
  uint32_t mode = 0;  // type and permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool regular() const;
  /// What the file is, in words ("a directory", "a named pipe", ...).
  const char* kind() const;
};

/// An open file; closed when it goes out of scope.
struct HostFile {
  int fd = -1;
  std::string name;  // DOS name, as opened
  FileId opened;     // the file as host_open found it
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  ~HostFile();
  bool is_open() const { return fd >= 0; }
};

/// Opens a regular file (EISDIR for a directory, EINVAL for anything else
/// that is no regular file); never blocks, and every mode that writes
/// refuses a symbolic link as the last component (ELOOP).
HostError host_open(const char* dos_name, OpenMode mode, HostFile* file);
/// Reads up to `length` bytes at `offset`. *got receives the bytes
/// delivered (fewer at the end of the file, or before an error).
HostError host_read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got);
/// Writes all `length` bytes at `offset`; a short write reports ENOSPC.
HostError host_write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset);
/// Writes all `length` bytes at the end of a file opened to append.
HostError host_append(HostFile* file, const void* buffer, size_t length);
/// Copies `length` bytes at `from_offset` of one open file to `to_offset`
/// of another inside the kernel: the source's holes are skipped (they stay
/// holes in the copy; set its length afterwards), shared extents may stay
/// shared. Passes the seam as a Write of `to`, cut short as ENOSPC.
HostError host_copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset, uint64_t length);
HostError host_size(HostFile* file, uint64_t* size);
HostError host_truncate(HostFile* file, uint64_t size);
HostError host_sync(HostFile* file);
/// Like host_sync, for the data and the size only (fdatasync).
HostError host_sync_data(HostFile* file);
/// Flushes the whole file system that holds the file (syncfs): one call
/// for many files written on it.
HostError host_sync_fs(HostFile* file);
/// Asks the system to begin writing `length` bytes at `offset` to the
/// device now, without waiting (sync_file_range), so that a later sync
/// waits only for what is still unwritten. A hint: nothing is durable for
/// it, and a write error shows at that sync.
void host_start_writeback(HostFile* file, uint64_t offset, uint64_t length);

void host_close(HostFile* file);

bool same_file(const FileId& a, const FileId& b);       // dev and inode
bool same_version(const FileId& a, const FileId& b);    // also size, mtime, ctime

/// Identity of an open file.
HostError host_file_id(HostFile* file, FileId* id);
/// Identity of a name, not following a final symbolic link; missing()
/// when the name does not exist.
HostError host_name_id(const char* dos_name, FileId* id);
/// Gives the file the owner and group of `from` and its permission bits
/// masked with 0666 (no set-id or execute bits). Fails, harmlessly, for
/// a process that may not give files away.
HostError host_set_owner(HostFile* file, const FileId& from);
/// The Linux path of a DOS name, made absolute against the current
/// directory (no link resolved).
std::string host_absolute_path(const char* dos_name);
/// The same against `current_dir` (host_current_dir()), for many names.
std::string host_absolute_path(const char* dos_name, const std::string& current_dir);
/// The same without the case-blind look: as long as what that gives.
std::string host_absolute_path_as_written(const char* dos_name, const std::string& current_dir);
/// An absolute Linux path with "//", "." and ".." taken out by its words
/// alone (no link resolved): two spellings of one name compare equal.
std::string host_normal_path(const std::string& absolute);
/// The current directory, ending in "/"; empty when it cannot be had (a
/// name is then left relative).
std::string host_current_dir();

// ---- Files by name ------------------------------------------------------

HostError host_remove(const char* dos_name);
/// Renames, never replacing an existing file of the new name (EEXIST).
HostError host_rename(const char* from_dos_name, const char* to_dos_name);
/// Renames, replacing a file of the new name in one step. Only the
/// restore's rewritten archive takes the place of USER.RMV this way.
HostError host_replace(const char* from_dos_name, const char* to_dos_name);
/// Flushes a directory's entries; an empty name is the current directory.
HostError host_sync_dir(const char* dos_dir);
/// Whether the name is an existing directory (a link to one counts).
bool host_is_dir(const char* dos_name);
/// Whether the directory that would hold the named file exists.
bool host_parent_is_dir(const char* dos_name);

// ---- One run per board ---------------------------------------------------

/// The lock on a board's directory; released when it goes out of scope.
struct DirLock {
  int fd = -1;
  DirLock() = default;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();
};
/// Takes an exclusive, non-blocking lock on a directory for as long as
/// *lock lives; busy() when another process holds it.
HostError host_lock_dir(const char* dos_dir, DirLock* lock);

/// The process that holds the lock on a directory, where the system can
/// tell (0 otherwise).
int host_lock_holder(const char* dos_dir);

/// Whether the process runs as root.
bool host_is_root();
/// The account and group that own a directory (through its anchor when it
/// has one).
HostError host_dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid);
/// Run as root, becomes the account `uid`: its uid and primary group
/// (`fallback_gid` when it has no entry), no supplementary groups. *user
/// receives the account's name. On failure nothing is safe to touch.
HostError host_become(uint32_t uid, uint32_t fallback_gid, std::string* user);

// ---- Signals --------------------------------------------------------------

/// From here on SIGINT, SIGTERM and SIGHUP (unless ignored at start) only
/// set a flag, and SIGXFSZ and SIGPIPE are ignored.
void host_signals_begin();
/// The signal caught since host_signals_begin, or 0.
int host_signal_caught();
/// Forgets a caught signal and keeps catching without acting on it.
void host_signals_discard();
/// Puts the dispositions back as they were before host_signals_begin.
void host_signals_end();
/// Ends the process by the caught signal, with its default action.
[[noreturn]] void host_die_by_signal(int signal_number);
/// From here on a write to a closed pipe fails (EPIPE) instead of ending
/// the process: its exit status stays the run's own.
void host_ignore_broken_pipe();
/// Whether standard output and standard error reach the same terminal or
/// file.
bool host_outputs_shared();

// ---- Memory -------------------------------------------------------------

/// Allocates `size` bytes (at least one); null when memory is short.
void* host_alloc(size_t size);
void host_free(void* block);
/// Faults in the pages of a block that is about to be filled whole, with
/// one call instead of one trap per page. Does nothing where the system
/// cannot; the block is usable either way.
void host_prefault(void* block, size_t size);

/// An array of `T` (plain data) from host_alloc, freed when it goes out
/// of scope; empty (null) when memory was short.
template <typename T>
struct HostArray {
  T* data = nullptr;
  HostArray() = default;
  explicit HostArray(size_t count) : data(static_cast<T*>(host_alloc(count * sizeof(T)))) {}
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  HostArray(HostArray&& other) noexcept : data(other.data) { other.data = nullptr; }
  HostArray& operator=(HostArray&& other) noexcept {
    if (this != &other) {
      host_free(data);
      data = other.data;
      other.data = nullptr;
    }
    return *this;
  }
  ~HostArray() { host_free(data); }
  explicit operator bool() const { return data != nullptr; }
  T& operator[](size_t i) const { return data[i]; }
};

// ---- Clock --------------------------------------------------------------

/// Seconds since 1970-01-01 00:00 UTC.
int64_t host_now();
/// Seconds by which local time is ahead of UTC at the given moment.
int32_t host_utc_offset(int64_t when);

// ---- Print spooler ------------------------------------------------------

/// Starts the print spooler ("lp -s -o raw", found on PATH, no shell) with
/// a pipe on its standard input. *fd receives the pipe's writing end.
HostError host_spawn_spooler(int* fd, int* pid);
/// Writes all bytes to a pipe or file descriptor.
HostError host_write_fd(int fd, const void* buffer, size_t length);
/// Closes the pipe and waits for the spooler to end.
void host_finish_spooler(int fd, int pid);

#endif  // DRAVELOK_PLATFORM_HOST_H_
