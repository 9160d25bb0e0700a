// The host layer: the one place that talks to the operating system.
//
// Every file, clock, environment, memory, console and process operation of
// the program goes through a Host, an object passed in to whatever needs
// it: PosixHost talks to Linux and WinHost to Windows (SystemHost is the
// one built for), and tests substitute one that wraps it (or
// an in-memory file system) to fix the clock and the environment and make
// any single operation fail, come up short or stop the process. Nothing
// above this layer calls the system or reads errno.
//
// Names handed to this layer are in DOS form ("D:\BASES\GENERAL.SQL");
// the host maps them onto the names its system really opens.
//
// Return convention: functions returning HostError give a false value on
// success and the system's error otherwise; its words() say why.
#ifndef DRAVELOK_PLATFORM_HOST_H_
#define DRAVELOK_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock_setting.h"
#include "platform/host_errno.h"

/// An operating-system error as it leaves the host layer; 0 is none.
struct [[nodiscard]] HostError {
  int code = 0;  // the system's number: what a test host injects and tests compare
  constexpr HostError() = default;
  constexpr HostError(int c) : code(c) {}  // NOLINT: the layer speaks errno
  explicit operator bool() const { return code != 0; }
  bool operator==(const HostError&) const = default;
  /// No such file, or a directory on the way is missing.
  bool missing() const;
  /// Another process holds the lock.
  bool busy() const;
  /// A directory on the way is one a run as root does not go through
  /// (see Host::trust_begin).
  bool untrusted() const;
  /// Why, in words, for the reason line of a message.
  const char* words() const;
};

/// The board's lock file, in its user directory (see Host::lock_dir).
constexpr char kLockFileName[] = "DRAVELOK.LCK";

/// Errors the program itself raises through the layer's type.
HostError host_error_changed();    // the file is not the one expected (ESTALE)
HostError host_error_io();         // a read came up short (EIO)
HostError host_error_untrusted();  // a directory on the way is not safe for root
HostError host_error_no_space();   // a write came up short (ENOSPC)

/// The operations a test host may fail, shorten or stop at (see FaultHost).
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
  MakeDir,
  List,   // the names in a directory
};

/// Short human-readable name of an operation, for test diagnostics.
const char* host_op_name(HostOp op);

class Host;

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
  Helper,   // the second half of work shared with the helper (see Host::share_work)
  Flusher,  // the flushes behind a writer (see FlushBehind)
};

/// An open file; closed (by the host that opened it) when it goes out of
/// scope. `fd` is the host's own handle for it.
struct HostFile {
  int fd = -1;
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
  bool is_open() const { return fd >= 0; }
};

/// A directory opened once for a run. While it lives, the directory's own
/// DOS name and every name that begins with it and names an entry directly
/// in it are reached through the open directory (openat and the like),
/// never through the path again: a link swapped on the path meanwhile
/// changes nothing.
struct DirAnchor {
  int fd = -1;
  Host* host = nullptr;
  std::string prefix;  // the DOS name of the directory, as the run spells it
  std::string mapped;  // the same as the file system sees it (Host::map_name)
  DirAnchor() = default;
  DirAnchor(const DirAnchor&) = delete;
  DirAnchor& operator=(const DirAnchor&) = delete;
  ~DirAnchor();
};

/// The lock on a board's directory; released when it goes out of scope.
struct DirLock {
  int fd = -1;
  Host* host = nullptr;
  DirLock() = default;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();
};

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

/// Flushes an open file to the device from a thread of its own while its
/// writer goes on, so that the writer's own sync at the end waits only for
/// what came after the last flush: a device that persists its cache on a
/// flush takes time in proportion to what was written since the one before.
/// Nothing counts as durable for it. See Host::flush_behind_start; any host
/// may have it done by host_flush_behind_start and the like, whose thread
/// syncs through the host's own sync().
struct FlushBehind {
  struct State;
  State* state = nullptr;
  Host* host = nullptr;
  FlushBehind() = default;
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;
  ~FlushBehind();  // ends it as Host::flush_behind_end does, its result dropped
};

/// The system, as the program sees it. Every method may be called from the
/// run's thread; read_at and the file's own operations also from
/// the host's helper and flusher threads.
class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // ---- Names ----------------------------------------------------------

  /// Maps a DOS name onto the host's file system: a leading "X:" is
  /// replaced by the value of DRAVELOK_DRIVE_X and "/" when that is set and
  /// not empty, and dropped otherwise; then every backslash becomes "/".
  virtual std::string map_name(const char* dos_name) = 0;
  /// The path that a DOS name stands for: map_name(), then, when that does
  /// not exist as written, each component looked up case-blind (ASCII
  /// letters) in its directory; a unique match is taken, and a component
  /// without one ends the lookup (the rest stays as written). Fails
  /// (ENOTUNIQ) when two names match a component.
  virtual HostError path(const char* dos_name, std::string* path) = 0;
  /// The entry of directory `dir` (a host path) that matches `name`
  /// case-blind; missing() for none, ENOTUNIQ for two or more.
  virtual HostError find_entry(const std::string& dir, const std::string& name, std::string* found) = 0;
  /// The entry of the directory that DOS name `dos_dir` stands for that
  /// matches `name` case-blind, as find_entry; through its anchor when it
  /// has one.
  virtual HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) = 0;
  /// Forgets the directories read for case-blind look-ups (once per run).
  virtual void forget_names() = 0;
  /// The current directory, ending in "/"; empty when it cannot be had (a
  /// name is then left relative).
  virtual std::string current_dir() = 0;

  /// Opens the directory `dos_dir` names ("" for the current one) and
  /// anchors the names in it to it until *anchor goes.
  virtual HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) = 0;
  virtual void release_anchor(DirAnchor* anchor) = 0;

  // ---- A trusted path as root -------------------------------------------

  /// Root may write where the board's account may not, so no other account
  /// may steer a run as root anywhere. From trust_begin() on, in a process
  /// that runs as root, every name the layer reaches outside an anchored
  /// directory, and every anchored directory itself, is reached from "/"
  /// one directory at a time, each opened from the one before it without
  /// following a link. A directory is gone through only when root or the
  /// board's account owns it and no one else may write it (unless it is
  /// sticky); a link is followed only when root or the board's account
  /// owns it; ".." leads to the parent of the directory reached; a name
  /// not there as written is matched case-blind within the directory
  /// reached. Anything else fails untrusted() and untrusted_dir() says
  /// why. Until trust_account() names the board's account, directories and
  /// links of other owners are gone through and noted. Returns whether the
  /// walk is on.
  virtual bool trust_begin() = 0;
  virtual void trust_end() = 0;
  /// The board's account from here on; untrusted() when a directory or link
  /// walked before it belongs to neither root nor this account.
  virtual HostError trust_account(uint32_t uid) = 0;
  /// Walks to the directory that holds `dos_name` (to the directory itself
  /// when the name ends in a separator): untrusted() for a directory or
  /// link on the way that the run may not go through, missing() when one
  /// is not there.
  virtual HostError trust_way_to(const char* dos_name) = 0;
  /// What the last untrusted() failure found.
  virtual const UntrustedDir& untrusted_dir() = 0;
  /// The name of the account `uid`, or its number when it has none.
  virtual std::string account_name(uint32_t uid) = 0;

  /// Value of an environment variable, or null when it is not set.
  virtual const char* getenv(const char* name) = 0;

  // ---- Files by handle ----------------------------------------------------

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

  // ---- Files by name ------------------------------------------------------

  virtual HostError remove(const char* dos_name) = 0;
  /// Renames, never replacing an existing file of the new name (EEXIST).
  virtual HostError rename(const char* from_dos_name, const char* to_dos_name) = 0;
  /// Renames, replacing a file of the new name in one step.
  virtual HostError replace(const char* from_dos_name, const char* to_dos_name) = 0;
  /// Flushes a directory's entries; an empty name is the current directory.
  virtual HostError sync_dir(const char* dos_dir) = 0;
  /// Whether the name is an existing directory (a link to one counts).
  virtual bool is_dir(const char* dos_name) = 0;
  /// Whether the directory that would hold the named file exists.
  virtual bool parent_is_dir(const char* dos_name) = 0;
  /// Makes a directory that only its owner may enter (mode 0700); EEXIST
  /// when the name is taken.
  virtual HostError make_dir(const char* dos_name) = 0;
  /// Removes an empty directory; a link is never followed (ENOTDIR).
  virtual HostError remove_dir(const char* dos_name) = 0;
  /// The names of a directory's entries ("." and ".." left out), in no
  /// set order; a link to a directory is not followed (ENOTDIR, or ELOOP).
  virtual HostError list_dir(const char* dos_dir, std::vector<std::string>* names) = 0;

  // ---- One run per board, and its account ----------------------------------

  /// Takes an exclusive, non-blocking lock on a board's directory for as
  /// long as *lock lives: a byte of its lock file (kLockFileName, created
  /// when missing, never removed), so that only those who may write the
  /// board can hold it. busy() when another process holds it; untrusted()
  /// when the lock file is another account's, open to others or not a
  /// regular file; changed() when its name was given to another file while
  /// it was being locked (host_error_changed()).
  virtual HostError lock_dir(const char* dos_dir, DirLock* lock) = 0;
  virtual void unlock(DirLock* lock) = 0;
  /// The process that holds the lock on a directory, where the system can
  /// tell (0 otherwise).
  virtual int lock_holder(const char* dos_dir) = 0;
  /// Whether the account the process runs as may create files in a
  /// directory (0), or why not.
  virtual HostError may_create_in(const char* dos_dir) = 0;
  /// Whether a file is the process's own account's and no other account
  /// may write it: what a file must be for a run to take orders from it.
  /// True where the system keeps no owners of that kind.
  virtual bool written_by_process_alone(const FileId& id) = 0;
  /// Whether the process runs as root.
  virtual bool is_root() = 0;
  /// The account and group that own a directory (through its anchor when
  /// it has one).
  virtual HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) = 0;
  /// Run as root, becomes the account `uid`: its uid and primary group
  /// (`fallback_gid` when it has no entry, refused when that is root's
  /// group), no supplementary groups. *user
  /// receives the account's name. On failure nothing is safe to touch.
  /// From then on the trusted walk starts again from "/" with the
  /// account's rights: no directory it opened as root is used again, and
  /// the directories read for case-blind look-ups are read again. Anchors
  /// taken before stay root's: release them first and anchor again.
  virtual HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) = 0;

  // ---- Signals ----------------------------------------------------------------

  /// From here on SIGINT, SIGTERM and SIGHUP (unless ignored at start) only
  /// set a flag, and SIGXFSZ and SIGPIPE are ignored.
  virtual void signals_begin() = 0;
  /// The signal caught since signals_begin, or 0.
  virtual int signal_caught() = 0;
  /// Forgets a caught signal and keeps catching without acting on it.
  virtual void signals_discard() = 0;
  /// A signal that came while signals were discarded, or 0: too late to
  /// stop the run, it is still worth a word.
  virtual int signal_let_pass() = 0;
  /// Puts the dispositions back as they were before signals_begin.
  virtual void signals_end() = 0;
  /// Ends the process by the caught signal, with its default action.
  [[noreturn]] virtual void die_by_signal(int signal_number) = 0;
  /// From here on a write to a closed pipe fails instead of ending the
  /// process: its exit status stays the run's own.
  virtual void ignore_broken_pipe() = 0;

  // ---- The console's bytes ----------------------------------------------------

  /// Writes to standard output (buffered).
  virtual void write_out(const char* bytes, size_t length) = 0;
  /// Hands buffered standard output to the system; false when it could not
  /// be written (a closed pipe).
  virtual bool flush_out() = 0;
  /// From here on standard output goes to the end of `file` (opened to
  /// append), what was buffered handed first to the output before; `file`
  /// may be closed afterwards.
  virtual HostError out_to_file(HostFile* file) = 0;
  /// Writes one whole line (or lines) to standard error at once.
  virtual void write_err(const char* bytes, size_t length) = 0;
  /// Whether standard output and standard error reach the same terminal or
  /// file.
  virtual bool outputs_shared() = 0;
  /// -1: the console decides from the locale; 0: bytes pass unchanged; 1:
  /// code page 437 is written as UTF-8 (a test's choice).
  virtual int console_utf8() = 0;
  /// The character set of the locale the environment names, as the C
  /// library has it ("UTF-8", "ANSI_X3.4-1968", ...); empty when unknown.
  virtual std::string locale_codeset() = 0;

  // ---- Memory ---------------------------------------------------------------

  /// Allocates `size` bytes (at least one); null when memory is short.
  virtual void* alloc(size_t size) = 0;
  virtual void free(void* block) = 0;
  /// Faults in the pages of a block that is about to be filled whole, with
  /// one call instead of one trap per page. Does nothing where the system
  /// cannot; the block is usable either way.
  virtual void prefault(void* block, size_t size) = 0;

  // ---- Clock ----------------------------------------------------------------

  /// Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t now() = 0;
  /// Seconds by which local time is ahead of UTC at the given moment.
  virtual int32_t utc_offset(int64_t when) = 0;
  /// Whether DRAVELOK_TODAY holds now() still, as the system's hosts read
  /// it when they are made (see clock_setting.h); a test host's own fixed
  /// clock is not this one.
  virtual const ClockSetting& clock_setting() = 0;

  // ---- Print spooler ----------------------------------------------------------

  /// Starts the print spooler ("lp -s -o raw", found on PATH, no shell)
  /// with a pipe on its standard input. *fd receives the pipe's writing end.
  virtual HostError spawn_spooler(int* fd, int* pid) = 0;
  /// Writes all bytes to the spooler's pipe.
  virtual HostError write_fd(int fd, const void* buffer, size_t length) = 0;
  /// Closes the pipe and waits for the spooler to end. Returns its exit
  /// status, 128 + the signal that ended it, or -1 when it cannot be told.
  virtual int finish_spooler(int fd, int pid) = 0;

  // ---- The host's other threads ------------------------------------------------

  /// Runs work(first) in the calling thread and work(second) on the host's
  /// helper thread, side by side; both are done on return. Without a helper
  /// to be had, work(second) runs after work(first) in the calling thread.
  virtual void share_work(void (*work)(void*), void* first, void* second) = 0;
  /// Starts the helper thread ahead of the first work shared with it, so
  /// that the work does not wait for the thread to start.
  virtual void start_helper() = 0;
  /// Begins flushing `file` behind its writer (see FlushBehind); the file
  /// may be closed before the end. Without a thread to be had, the flushes
  /// are left to the writer's own sync.
  virtual void flush_behind_start(FlushBehind* flush, HostFile* file) = 0;
  /// Asks for a flush of everything written so far; returns at once.
  virtual void flush_behind(FlushBehind* flush) = 0;
  /// Waits for a flush under way and stops. Returns the first failure of a
  /// flush: that data may not be on the device, and a later sync of the
  /// file need not report it again, so the file must not be trusted.
  virtual HostError flush_behind_end(FlushBehind* flush) = 0;
};

/// What is built on any host's own operations.

/// The host path of a DOS name, made absolute against `current_dir`
/// (Host::current_dir(); no link resolved).
std::string host_absolute_path(Host& host, const char* dos_name, const std::string& current_dir);
/// The same against the current directory.
std::string host_absolute_path(Host& host, const char* dos_name);
/// The same without the case-blind look: as long as what that gives.
std::string host_absolute_path_as_written(Host& host, const char* dos_name, const std::string& current_dir);
/// How a sysop opens dravelok's manual on this system: "man dravelok" on
/// Linux, the HTML page beside the programs on Windows, which has no man.
const char* host_manual_pointer();
/// Whether a host path is absolute ("/..." on Linux, "X:\\..." or
/// "\\\\..." on Windows).
bool host_path_absolute(const std::string& path);
/// Whether host paths are Windows' own (drive letters, backslashes), where
/// the conventions of a system differ (default places, the separator).
bool host_windows_paths();
/// Where the last separator of a host path stands ("/", and "\\" too on
/// Windows), or npos.
size_t host_last_separator(const std::string& path);
/// A DOS name as a system of "/" paths takes it: a leading "X:" replaced by
/// the value of DRAVELOK_DRIVE_X (from host.getenv) and "/" when that is
/// set and not empty, and dropped otherwise; then every backslash a "/".
std::string host_map_slashed_name(Host& host, const char* dos_name);
/// An absolute path with "//", "." and ".." taken out by its words alone
/// (no link resolved): two spellings of one name compare equal.
std::string host_normal_path(const std::string& absolute);

/// Flushing behind a writer on a thread of its own, for any host: the
/// thread syncs a duplicate of the file through `host` (see FlushBehind and
/// Host::flush_behind_start). A flush asked for before the end is done
/// before the end returns, so that a failure of it is never lost.
void host_flush_behind_start(Host& host, FlushBehind* flush, HostFile* file);
void host_flush_behind(FlushBehind* flush);
HostError host_flush_behind_end(FlushBehind* flush);

/// Reads every piece of a batch, a large batch shared with the helper,
/// which reads through `twin` when that is open (see Host::open_twin).
/// Returns how many leading pieces were read whole: the first that failed
/// or came up short ends the count (later ones may have been read or not).
size_t host_read_pieces(Host& host, HostFile* file, const ReadPiece* pieces, size_t count, HostFile* twin = nullptr);

/// An array of `T` (plain data) from a host's memory, freed when it goes
/// out of scope; empty (null) when memory was short.
template <typename T>
struct HostArray {
  T* data = nullptr;
  Host* host = nullptr;
  HostArray() = default;
  HostArray(Host& h, size_t count) : data(static_cast<T*>(h.alloc(count * sizeof(T)))), host(&h) {}
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  HostArray(HostArray&& other) noexcept : data(other.data), host(other.host) { other.data = nullptr; }
  HostArray& operator=(HostArray&& other) noexcept {
    if (this != &other) {
      if (host != nullptr) host->free(data);
      data = other.data;
      host = other.host;
      other.data = nullptr;
    }
    return *this;
  }
  ~HostArray() {
    if (host != nullptr) host->free(data);
  }
  explicit operator bool() const { return data != nullptr; }
  T& operator[](size_t i) const { return data[i]; }
};

/// While it lives, the trusted walk of a run as root is on (see
/// Host::trust_begin).
struct PathTrust {
  explicit PathTrust(Host& h) : host(h), on(h.trust_begin()) {}
  ~PathTrust() { host.trust_end(); }
  PathTrust(const PathTrust&) = delete;
  PathTrust& operator=(const PathTrust&) = delete;
  Host& host;
  bool on;
};

#endif  // DRAVELOK_PLATFORM_HOST_H_
