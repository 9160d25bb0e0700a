// A host that hands every operation to another: the base of a wrapper that
// changes a few of them (FaultHost), which overrides only those.
#ifndef DRAVELOK_PLATFORM_HOST_FORWARDING_HOST_H_
#define DRAVELOK_PLATFORM_HOST_FORWARDING_HOST_H_

#include <string>
#include <vector>

#include "platform/host/host.h"

// Sits between code that holds a Host& and the host that does the work: a call reaches this object
// first, and the inner host only from here. Dispatch goes one way. When the inner host calls one
// of its own methods, it does not come back through the wrapper, so overriding map_name leaves the
// inner host's own path() as it was. The one piece of state is the reference to the inner host.
class ForwardingHost : public Host {
 public:
  // The inner host is borrowed, not owned, so it must outlive this object.
  explicit ForwardingHost(Host& inner);

  // HostNames
  std::string map_name(const char* dos_name) override;
  // A failure injected here may not surface: host_absolute_path answers one by falling back to
  // map_name.
  HostError path(const char* dos_name, std::string* path) override;
  // The error code matters to host_resolve_case_blind: ENOTUNIQ is passed on, while any other
  // error counts as no match.
  HostError find_entry(const std::string& dir, const std::string& name, std::string* found) override;
  HostError find_in_dir(const char* dos_dir, const std::string& name, std::string* found) override;
  void forget_names() override;
  // An override must keep the closing "/", since host_absolute_path simply joins the strings:
  // "/bbs/" and "A.SQL" give "/bbs/A.SQL", but "/bbs" would give "/bbsA.SQL".
  std::string current_dir() override;
  HostError anchor_dir(const char* dos_dir, DirAnchor* anchor) override;
  void release_anchor(DirAnchor* anchor) override;

  // HostTrust
  bool trust_begin() override;
  // PathTrust calls this on destruction even when trust_begin returned false, so an override must
  // accept that.
  void trust_end() override;
  HostError trust_account(uint32_t uid) override;
  HostError trust_way_to(const char* dos_name) override;
  const UntrustedDir& untrusted_dir() override;
  std::string account_name(uint32_t uid) override;

  // HostFiles
  HostError open(const char* dos_name, OpenMode mode, HostFile* file) override;
  // May run on the host's helper threads too, so an override that counts calls or keeps other
  // state must guard it.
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

  // HostDirs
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

  // HostProcess
  const char* getenv(const char* name) override;
  HostError may_create_in(const char* dos_dir) override;
  bool written_by_process_alone(const FileId& id) override;
  bool is_root() override;
  HostError dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) override;
  HostError become(uint32_t uid, uint32_t fallback_gid, std::string* user) override;

  // HostSignals
  void signals_begin() override;
  int signal_caught() override;
  void signals_discard() override;
  int signal_let_pass() override;
  void signals_end() override;
  // An override must end the process or otherwise never return; returning from a noreturn function
  // is undefined.
  [[noreturn]] void die_by_signal(int signal_number) override;
  void ignore_broken_pipe() override;

  // HostConsole
  void write_out(const char* bytes, size_t length) override;
  bool flush_out() override;
  HostError out_to_file(HostFile* file) override;
  void write_err(const char* bytes, size_t length) override;
  bool outputs_shared() override;
  int console_utf8() override;
  std::string locale_codeset() override;

  // HostMemory
  void* alloc(size_t size) override;
  // Goes with alloc: HostArray frees through the same host it allocated from, so a wrapper that
  // hands out its own blocks must override both.
  void free(void* block) override;
  void prefault(void* block, size_t size) override;

  // HostClock
  int64_t now() override;
  int32_t utc_offset(int64_t when) override;
  const ClockSetting& clock_setting() override;

  // HostSpooler
  HostError spawn_spooler(HostHandle* pipe, int* pid) override;
  HostError write_fd(HostHandle pipe, const void* buffer, size_t length) override;
  int finish_spooler(HostHandle pipe, int pid) override;

  // HostThreads
  void share_work(void (*work)(void*), void* first, void* second) override;
  void start_helper() override;
  // With host_flush_behind_start, the thread syncs through the Host passed in, so a sync override
  // is seen there only if that is the wrapper.
  void flush_behind_start(FlushBehind* flush, HostFile* file) override;
  void flush_behind(FlushBehind* flush) override;
  HostError flush_behind_end(FlushBehind* flush) override;

 protected:
  // Protected so that an override can do its own part and still pass the call on.
  Host& inner_;
};

#endif  // DRAVELOK_PLATFORM_HOST_FORWARDING_HOST_H_
