// A host for tests: wraps any host, fixes the clock and the console (as
// FixedHost does), and makes any single operation fail, come up short or
// stop the process where a test wants it to. Not linked into the programs.
#ifndef DRAVELOK_PLATFORM_TESTING_FAULT_HOST_H_
#define DRAVELOK_PLATFORM_TESTING_FAULT_HOST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/fixed_host.h"

/// One injected fault: the `nth` (from 1) operation `op` on a name ending
/// in `suffix` ("" matches any name) fails with `error`; with `error` 0, a
/// Read or Write moves at most `limit` bytes (a Write cut short reports
/// ENOSPC, as a full disk does).
struct Fault {
  HostOp op;
  std::string suffix;
  int nth = 1;
  int error = 5;  // EIO
  uint64_t limit = UINT64_MAX;
  /// Only the operations of this thread count and fail (any when empty):
  /// with threads side by side, the n-th of one thread is always the same
  /// operation while the n-th of all is not.
  std::optional<HostThread> thread = std::nullopt;
  /// Every matching operation from the n-th on fails, not only the n-th.
  bool persistent = false;
};

class FaultHost final : public FixedHost {
 public:
  explicit FaultHost(Host& inner);
  ~FaultHost() override;

  // ---- What a test sets --------------------------------------------------

  std::vector<Fault> faults;
  /// Sees every operation first, with its name (or "") and the thread it
  /// comes from; may end the process as a crash would. Returning an errno
  /// fails the operation.
  std::function<int(HostOp op, const char* name, uint64_t* length)> hook;
  /// Syncs succeed without reaching the disk: where durability is simulated
  /// or not what is tried, and every sync costs milliseconds.
  bool no_sync = false;
  /// Shared work goes to the helper thread as without a test host, and
  /// `hook` is then called from both threads: for a hook that only reads,
  /// to test what the threads deliver. Otherwise the halves of shared work
  /// run one after the other in the caller's thread, so that operations
  /// pass in order. A flush behind its writer never has a thread here: its
  /// flushes come to one Sync at its end.
  bool threads = false;
  /// A flush behind its writer runs on its thread as without a test host,
  /// its syncs (HostThread::Flusher) passing the hook and the faults; the
  /// rest stays in order. On with `threads`.
  bool flush_thread = false;
  /// How many operations each fault has failed or cut short.
  std::vector<int> hits() const;

  // ---- Where it fails, cuts short or stops (see `faults` and `hook`) ---------

  HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) override;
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
  HostError file_id(HostFile* file, FileId* id) override;
  HostError name_id(const char* dos_name, FileId* id) override;
  HostError set_owner(HostFile* file, const FileId& from) override;
  HostError duplicate(HostFile* file, HostFile* copy) override;
  HostError remove(const char* dos_name) override;
  HostError rename(const char* from_dos_name, const char* to_dos_name) override;
  HostError replace(const char* from_dos_name, const char* to_dos_name) override;
  HostError sync_dir(const char* dos_dir) override;
  HostError make_dir(const char* dos_name) override;
  HostError remove_dir(const char* dos_name) override;
  HostError list_dir(const char* dos_dir, std::vector<std::string>* names) override;
  HostError lock_dir(const char* dos_dir, DirLock* lock) override;
  HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) override;
  HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) override;
  void* alloc(size_t size) override;
  HostError spawn_spooler(HostHandle* pipe, int* pid) override;
  HostError write_fd(HostHandle pipe, const void* buffer, size_t length) override;
  // Without a flusher thread the flushes asked for are one Sync at the end.
  void flush_behind_start(FlushBehind* flush, HostFile* file) override;
  void flush_behind(FlushBehind* flush) override;
  HostError flush_behind_end(FlushBehind* flush) override;

  // ---- What a test fixes: syncs and threads, where the faults fall --------------

  void start_writeback(HostFile* file, uint64_t offset, uint64_t length) override;  // none with `no_sync`
  void open_twin(HostFile* file, HostFile* twin) override;  // none without `threads`
  void share_work(void (*work)(void*), void* first, void* second) override;
  void start_helper() override;

 private:
  /// Asks the hook and the faults whether an operation may go ahead.
  HostError intercept(HostOp op, const char* name, uint64_t* length = nullptr, const HostFile* file = nullptr);
  /// The thread the calling thread works for now.
  HostThread thread_of_caller(const HostFile* file);
  /// One half of shared work, which says whose it is while it runs.
  struct Half {
    FaultHost* host;
    void (*work)(void*);
    void* arg;
    HostThread thread;
  };
  static void run_half(void* half);
  mutable std::mutex lock_;     // the counts, when threads run
  std::map<size_t, int> seen_;  // per fault: matching operations so far
  std::map<size_t, int> hits_;  // per fault: operations failed or cut short
  std::map<std::thread::id, HostThread> working_for_;  // threads doing a half of shared work
  // Flushes behind a writer: its file's name and whether one was asked.
  std::map<FlushBehind*, std::pair<std::string, bool>> flushes_;
};

#endif  // DRAVELOK_PLATFORM_TESTING_FAULT_HOST_H_
