// A host whose file system lives in memory: for tests that stop a run at
// every one of its operations, where a disk and a process per stop would
// cost far more than the run. Not linked into the programs.
//
// Durability is modelled as a disk with a page cache in front of it: a
// file's data (its bytes, length and times) reach the disk only when the
// file is synced (sync, or sync_fs of its file system, which has one
// file system only), and a directory's entries (a create, rename or
// remove) only when the directory is synced. A cut ends the host where a
// test wants it to: a crash keeps what the page cache held, a power loss
// only what was on the disk. From the cut on the host is dead: every
// operation fails with EIO and changes nothing, so that the run goes on
// failing harmlessly and returns; the test then takes the state at the cut
// (revive()). Inode numbers, like everything else here, follow from the
// operations alone and survive a cut as on a real disk.
//
// It has no threads and is used from one: shared work runs in order and a
// flush behind its writer is left to the writer's sync. Under a FaultHost,
// leave that host's `threads` and `flush_thread` off.
#ifndef DRAVELOK_PLATFORM_TESTING_MEMORY_HOST_H_
#define DRAVELOK_PLATFORM_TESTING_MEMORY_HOST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/null_facets.h"

// Never root, and no signals arrive.
class MemoryHost final : public Host,
                         public NoTrustedWalk,
                         public NoSignals,
                         public PlainMemory,
                         public RenameByMove {
 public:
  /// The environment, as PosixHost takes it (null for "not set"); names
  /// are mapped by it too (DRAVELOK_DRIVE_X).
  using Environment = std::function<const char*(const char* name)>;
  explicit MemoryHost(Environment environment = nullptr);
  ~MemoryHost() override;

  /// A file or a directory, as the disk or the page cache holds it.
  struct Node {
    bool dir = false;
    std::string data;                          // a file's bytes
    std::map<std::string, uint64_t> entries;  // a directory's: name to inode
    uint64_t parent = 0;                       // a directory's parent (the root's own)
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    uint32_t mode = 0;  // type and permission bits, as Linux numbers them
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool operator==(const Node&) const = default;
  };
  /// Everything a cut and a restart keep: a value, copied whole to try one
  /// state many ways.
  struct Disk {
    std::map<uint64_t, Node> cache;    // by inode: what every operation sees
    std::map<uint64_t, Node> durable;  // by inode: what a power loss leaves
    uint64_t next_ino = 2;
    int64_t clock_ns = 0;  // the files' times: one step per change
    bool operator==(const Disk&) const = default;
  };
  enum class Cut : uint8_t { Crash, PowerLoss };

  // ---- What a test sets and looks at -------------------------------------

  /// The current directory (absolute, ending in "/").
  std::string cwd = "/";
  /// The owner given to what is made, and the account the process runs as.
  uint32_t uid = 1000;
  uint32_t gid = 1000;
  int64_t fixed_now = 0;
  int32_t fixed_utc_offset = 0;
  /// -1 decides from the locale, 0 passes bytes, 1 writes UTF-8.
  int utf8 = 0;
  /// The console's bytes, and what went to the print spooler.
  std::string out;
  std::string errors;
  std::string printed;

  /// Makes a directory and those above it, at once durable.
  void make_dirs(const std::string& path);
  /// Writes a whole file (its directories made), at once durable, as a
  /// board laid before a run.
  void put_file(const std::string& path, const std::vector<uint8_t>& bytes);
  /// A file's bytes as every operation sees them; none when there is no
  /// file of that name (exact, not case-blind).
  std::optional<std::vector<uint8_t>> file(const std::string& path) const;
  bool exists(const std::string& path) const;
  /// The names in a directory (none for a missing one), in byte order.
  std::vector<std::string> names(const std::string& dir) const;

  /// Ends the host here: see the head of this file.
  void cut(Cut how);
  bool dead() const { return dead_; }
  /// The state at the cut, alive again as after a restart: no file open,
  /// no lock held.
  void revive();
  const Disk& disk() const { return disk_; }
  /// Puts a state back (a copy taken with disk()); the host is alive again.
  void set_disk(const Disk& disk);

  // ---- The host ------------------------------------------------------------

  std::string map_name(const char* dos_name) override;
  HostError path(const char* dos_name, std::string* path) override;
  HostError find_entry(const std::string& dir, const std::string& name, std::string* found) override;
  HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) override;
  void forget_names() override;
  std::string current_dir() override;
  HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) override;
  void release_anchor(DirAnchor* anchor) override;
  HostError trust_account(uint32_t uid) override;
  HostError trust_way_to(const char* dos_name) override;
  const char* getenv(const char* name) override;
  HostError open(const char* dos_name, OpenMode mode, HostFile* file) override;
  HostError read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) override;
  HostError write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) override;
  HostError write_pieces(HostFile* file, const WritePiece* pieces, size_t count) override;
  HostError append(HostFile* file, const void* buffer, size_t length) override;
  HostError copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                       uint64_t length) override;
  HostError size(HostFile* file, uint64_t* size) override;
  HostError truncate(HostFile* file, uint64_t size) override;
  HostError sync(HostFile* file) override;
  HostError sync_fs(HostFile* file) override;
  void start_writeback(HostFile* file, uint64_t offset, uint64_t length) override;
  void close(HostFile* file) override;
  HostError file_id(HostFile* file, FileId* id) override;
  HostError name_id(const char* dos_name, FileId* id) override;
  HostError set_owner(HostFile* file, const FileId& from) override;
  void open_twin(HostFile* file, HostFile* twin) override;
  HostError duplicate(HostFile* file, HostFile* copy) override;
  HostError remove(const char* dos_name) override;
  HostError sync_dir(const char* dos_dir) override;
  bool is_dir(const char* dos_name) override;
  bool parent_is_dir(const char* dos_name) override;
  HostError make_dir(const char* dos_name) override;
  HostError remove_dir(const char* dos_name) override;
  HostError list_dir(const char* dos_dir, std::vector<std::string>* names) override;
  HostError lock_dir(const char* dos_dir, DirLock* lock) override;
  void unlock(DirLock* lock) override;
  int lock_holder(const char* dos_dir) override;
  HostError may_create_in(const char* dos_dir) override;
  bool written_by_process_alone(const FileId& id) override;
  bool is_root() override;
  HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) override;
  HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) override;
  void write_out(const char* bytes, size_t length) override;
  bool flush_out() override;
  HostError out_to_file(HostFile* file) override;
  void write_err(const char* bytes, size_t length) override;
  bool outputs_shared() override;
  int console_utf8() override;
  std::string locale_codeset() override;
  int64_t now() override;
  int32_t utc_offset(int64_t when) override;
  const ClockSetting& clock_setting() override;
  HostError spawn_spooler(HostHandle* pipe, int* pid) override;
  HostError write_fd(HostHandle pipe, const void* buffer, size_t length) override;
  int finish_spooler(HostHandle pipe, int pid) override;
  void share_work(void (*work)(void*), void* first, void* second) override;
  void start_helper() override;
  void flush_behind_start(FlushBehind* flush, HostFile* file) override;
  void flush_behind(FlushBehind* flush) override;
  HostError flush_behind_end(FlushBehind* flush) override;

  /// Where a name leads: the directory that holds it and its entry there
  /// (`ino` 0 when there is none), or a directory itself (`self`).
  struct Place {
    uint64_t dir = 0;
    std::string name;
    uint64_t ino = 0;
    bool self = false;
  };

 private:
  struct Open {
    uint64_t ino = 0;
    bool read = false;
    bool write = false;
    bool append = false;
    uint64_t position = 0;  // where append() writes, unless at the end
  };
  HostError walk(const std::string& path, Place* place) const;
  HostError place_of(const char* dos_name, Place* place);
  HostError resolve(const std::string& path, std::string* resolved);
  const DirAnchor* anchor_of(const char* dos_name, std::string* rest);
  HostError match(uint64_t dir, const std::string& name, std::string* found) const;
  Open* handle(HostFile* file);
  Node* file_node(HostFile* file);
  void touch(Node* node, bool data);
  HostError write_node(Open* open, const void* buffer, size_t length, uint64_t offset);
  HostError move(const char* from_dos_name, const char* to_dos_name, bool replacing) override;
  /// Removes a name: a file's, or an empty directory's (`dir`).
  HostError unlink(const char* dos_name, bool dir);
  uint64_t make_node(bool dir, uint32_t mode, uint64_t parent);
  void fill_id(uint64_t ino, FileId* id) const;
  std::string absolute(const std::string& path) const;

  Environment environment_;
  Disk disk_;
  bool dead_ = false;
  intptr_t next_handle_ = 3;
  std::map<intptr_t, Open> open_;            // open files, by handle
  std::map<intptr_t, uint64_t> anchored_;    // anchored directories, by handle
  std::vector<const DirAnchor*> anchors_;    // the latest last
  std::map<intptr_t, uint64_t> locks_;       // locked directories, by handle
  std::map<intptr_t, bool> spoolers_;        // print spooler pipes
  uint64_t out_file_ = 0;  // where standard output goes, when not to `out`
};

#endif  // DRAVELOK_PLATFORM_TESTING_MEMORY_HOST_H_
