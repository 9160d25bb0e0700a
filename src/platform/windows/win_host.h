// The host of a Windows system: the program's every system call there.
//
// Names stay as DOS spells them (drive letters and backslashes); the file
// system is case-blind itself, so no name is looked up by hand. Code page
// 437 names become UTF-16 for the wide calls, and absolute paths take the
// "\\?\" prefix so that no path is cut at 260 characters. Open handles
// travel through the layer's HostHandle whole (win_handles.h).
#ifndef DRAVELOK_PLATFORM_WINDOWS_WIN_HOST_H_
#define DRAVELOK_PLATFORM_WINDOWS_WIN_HOST_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/null_facets.h"

/// The print spooler as the host uses it: the few winspool calls a RAW
/// job takes. The host's own goes to the system; a test hands in one that
/// keeps the job. Each returns false on failure, with last_error() set.
class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;
  /// The default printer's name.
  virtual bool default_printer(std::wstring* name) = 0;
  virtual bool open(const std::wstring& printer, void** handle) = 0;
  /// Starts a document of the given data type, and its one page.
  virtual bool start(void* handle, const wchar_t* document, const wchar_t* datatype) = 0;
  virtual bool write(void* handle, const void* bytes, uint32_t length, uint32_t* written) = 0;
  /// Ends the page and the document: the job is printed.
  virtual bool end(void* handle) = 0;
  virtual void close(void* handle) = 0;
  virtual uint32_t last_error() = 0;
};

/// The system's spooler (winspool).
PrintSpooler& system_spooler();

// No trusted walk: the process is never root here.
class WinHost final : public Host, public NoTrustedWalk, public PlainMemory, public RenameByMove {
 public:
  /// As PosixHost's: a test's own variables (null for "not set"), else the
  /// process environment; DRAVELOK_DRIVE_X is read through it. Listings
  /// for PRN and LPT1-3 go to `spooler` (the system's when null).
  using Environment = std::function<const char*(const char* name)>;
  explicit WinHost(Environment environment = nullptr, PrintSpooler* spooler = nullptr);
  ~WinHost() override;

  std::string map_name(const char* dos_name) override;
  HostError path(const char* dos_name, std::string* path) override;
  HostError find_entry(const std::string& dir, const std::string& name, std::string* found) override;
  HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) override;
  void forget_names() override {}
  std::string current_dir() override;
  HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) override;
  void release_anchor(DirAnchor* anchor) override;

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
  void start_writeback(HostFile*, uint64_t, uint64_t) override {}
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
  int lock_holder(const char*) override { return 0; }
  // Access is the system's lists' to grant: the process is never root
  // here, so nothing it reads steers another account's rights.
  HostError may_create_in(const char*) override { return {}; }
  bool written_by_process_alone(const FileId&) override { return true; }
  bool is_root() override { return false; }
  HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) override;
  HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) override;

  void signals_begin() override;
  int signal_caught() override;
  void signals_discard() override;
  int signal_let_pass() override;
  void signals_end() override;
  [[noreturn]] void die_by_signal(int signal_number) override;
  void ignore_broken_pipe() override {}

  void write_out(const char* bytes, size_t length) override;
  bool flush_out() override;
  HostError out_to_file(HostFile* file) override;
  void write_err(const char* bytes, size_t length) override;
  bool outputs_shared() override;
  int console_utf8() override { return -1; }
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

  struct Helper;  // the helper thread (win_threads.cc)

 private:
  /// Where a DOS name is reached: by the anchor it lies in directly and its
  /// name there ("" for the anchored directory itself), opened relative to
  /// the anchor's handle; or, with no anchor, by the wide path.
  struct Target {
    std::wstring path;
    const DirAnchor* anchor = nullptr;
    std::wstring rest;
  };
  HostError target(const char* dos_name, Target* target);
  const DirAnchor* anchor_of(const std::string& mapped, std::string* rest);
  HostError open_handle(const Target& t, OpenMode mode, void** handle);
  /// Opens the name itself (a link as a link) with `access`, a directory
  /// too; the anchored directory itself is refused (EISDIR).
  HostError open_name(const Target& t, uint32_t access, void** handle);
  HostError move(const char* from_dos_name, const char* to_dos_name, bool replacing) override;
  void write_std(int which, const char* bytes, size_t length);

  Environment environment_;
  PrintSpooler* spooler_;
  std::vector<const DirAnchor*> anchors_;  // the latest last
  Helper* helper_ = nullptr;
  // DRAVELOK_TODAY, read once when the host is made: the helper thread
  // asks the clock too.
  ClockSetting clock_;
  // Standard output, kept until a flush; what a closed pipe cut off is dropped.
  std::string out_;
  bool out_cut_ = false;
  // The spooler's open jobs, by the number handed out as their "pipe".
  std::mutex jobs_lock_;
  std::vector<void*> jobs_;
};

#endif  // DRAVELOK_PLATFORM_WINDOWS_WIN_HOST_H_
