// The host of a Linux system: the program's every system call.
#ifndef DRAVELOK_PLATFORM_LINUX_POSIX_HOST_H_
#define DRAVELOK_PLATFORM_LINUX_POSIX_HOST_H_

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"

// The layer hands the system 64-bit moments and file offsets (stamps past
// 19 January 2038, a user file past 2 GiB, lastread files of 70 000 areas'
// slots): a 32-bit system gives them only when asked, by CMakeLists.txt's
// _TIME_BITS and _FILE_OFFSET_BITS.
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with _TIME_BITS=64");
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

class PosixHost final : public Host {
 public:
  /// The process environment is read through `environment` when one is
  /// given (a test's own variables; null for "not set"), else through
  /// getenv(3). Names are mapped by it too (DRAVELOK_DRIVE_X).
  using Environment = std::function<const char*(const char* name)>;
  explicit PosixHost(Environment environment = nullptr);
  ~PosixHost() override;

  std::string map_name(const char* dos_name) override;
  HostError path(const char* dos_name, std::string* path) override;
  HostError find_entry(const std::string& dir, const std::string& name, std::string* found) override;
  HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) override;
  void forget_names() override;
  std::string current_dir() override;
  HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) override;
  void release_anchor(DirAnchor* anchor) override;

  bool trust_begin() override;
  void trust_end() override;
  HostError trust_account(uint32_t uid) override;
  HostError trust_way_to(const char* dos_name) override;
  const UntrustedDir& untrusted_dir() override;
  std::string account_name(uint32_t uid) override;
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
  HostError rename(const char* from_dos_name, const char* to_dos_name) override;
  HostError replace(const char* from_dos_name, const char* to_dos_name) override;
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

  void signals_begin() override;
  int signal_caught() override;
  void signals_discard() override;
  int signal_let_pass() override;
  void signals_end() override;
  [[noreturn]] void die_by_signal(int signal_number) override;
  void ignore_broken_pipe() override;

  void write_out(const char* bytes, size_t length) override;
  bool flush_out() override;
  HostError out_to_file(HostFile* file) override;
  void write_err(const char* bytes, size_t length) override;
  bool outputs_shared() override;
  int console_utf8() override { return -1; }
  std::string locale_codeset() override;

  void* alloc(size_t size) override;
  void free(void* block) override;
  void prefault(void* block, size_t size) override;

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

  // What the layer's own files share; not for use above it.

  /// The descriptor a HostHandle of this host carries, and back.
  static int fd_of(HostHandle handle) { return static_cast<int>(handle.raw()); }

  /// Writes all `length` bytes with pwrite at `offset`, or with write where
  /// the descriptor stands when `offset` is below 0 (a pipe, a file opened
  /// to append); a write that moves nothing reports ENOSPC.
  static HostError write_all(int fd, const void* buffer, size_t length, int64_t offset);

  /// Where a DOS name is reached: a directory descriptor (AT_FDCWD for a
  /// path) and the path from there ("." for an anchored directory itself).
  struct Target {
    int dirfd = AT_FDCWD;
    std::string path;
    std::shared_ptr<void> keep;  // keeps a walked directory's descriptor open while in use
  };
  /// A directory's entries as a case-blind look wants them: by each name in
  /// capitals (ASCII letters), an entry so spelled and how many there are.
  struct Listing {
    std::unordered_map<std::string, std::pair<std::string, int>> blind;
  };

  /// Resolves a DOS name through its anchor when it has one, by the trusted
  /// walk as root, else as path() does.
  HostError target(const char* dos_name, Target* target);
  /// The target of a DOS name as written, before any case-blind matching:
  /// what target() gives whenever that name exists.
  Target target_as_written(const char* dos_name);
  /// The same for a host path, not a DOS name.
  HostError resolve(const std::string& path, std::string* resolved);
  /// The entries of the directory open as `dirfd`, read once per run and
  /// kept under `key` (which names that directory for the run).
  const Listing& listing_at(int dirfd, const std::string& key);
  static HostError match_entry(const Listing& names, const std::string& name, std::string* found);
  bool trust_active() const;
  /// The target of a DOS name by the trusted walk; fails when a directory
  /// on the way is missing or untrusted.
  HostError trust_target(const char* dos_name, Target* target);
  // After the switch to the board's account: the walk starts again.
  void trust_forget_dirs();

  struct Trust;  // the trusted walk's state (posix_trust.cc)
  struct Helper;  // the helper thread (posix_threads.cc)
  struct Ring;    // the ring batches of writes go through (posix_batch.cc)

 private:
  const Listing& listing(const std::string& dir);
  const Listing& anchored_listing(const DirAnchor& anchor);
  const DirAnchor* anchor_of(const char* dos_name, std::string* rest);
  HostError open_trusted_dir(const char* dos_dir, int* fd);
  bool hand_over(void (*work)(void*), void* arg);
  void wait_for_helper();
  void start_helper_locked();
  bool ring_ready();
  void end_ring();

  // Entries of each directory read so far in this run: each is read once.
  std::map<std::string, Listing> listings_;
  // The directories anchored for this run, the latest last.
  std::vector<const DirAnchor*> anchors_;
  Trust* trust_ = nullptr;  // while the trusted walk is on (trust_begin to trust_end)
  const UntrustedDir no_untrusted_dir_{};  // what untrusted_dir() gives without the walk
  Environment environment_;
  Helper* helper_ = nullptr;  // stopped and joined when the host goes
  Ring* ring_ = nullptr;      // made at the first batch of writes
  bool ring_tried_ = false;
  // The local time's offset, kept for its quarter of an hour.
  // DRAVELOK_TODAY, read once when the host is made: the helper thread
  // asks the clock too.
  ClockSetting clock_;
  int64_t offset_slot_ = INT64_MIN;
  int32_t offset_ = 0;
  // The dispositions the signals had before signals_begin.
  struct sigaction saved_[5] = {};
  bool signals_active_ = false;
  bool output_cut_ = false;
};

#endif  // DRAVELOK_PLATFORM_LINUX_POSIX_HOST_H_
