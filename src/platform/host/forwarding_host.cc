// Every operation handed to the inner host as it is.
#include "platform/host/forwarding_host.h"

#include <cstdlib>

// Passes each call, with its arguments and result unchanged, to one inner host, so that a derived
// host need override only the operations it wants to watch or alter. The inner host is not owned
// and must outlive this object. Calls it makes on itself do not come back through here, so
// overriding one operation leaves the related ones untouched. Handles, anchors, locks and memory
// blocks are the inner host's own and have to go back to it.
ForwardingHost::ForwardingHost(Host& inner) : inner_(inner) {}

// HostNames
std::string ForwardingHost::map_name(const char* dos_name) { return inner_.map_name(dos_name); }
HostError ForwardingHost::path(const char* dos_name, std::string* path) { return inner_.path(dos_name, path); }
HostError ForwardingHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  return inner_.find_entry(dir, name, found);
}
HostError ForwardingHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  return inner_.find_in_dir(dos_dir, name, found);
}
// Names are not remembered at this level; a derived host that caches lookups has to clear its own
// cache here as well as pass the call on.
void ForwardingHost::forget_names() { inner_.forget_names(); }
std::string ForwardingHost::current_dir() { return inner_.current_dir(); }
HostError ForwardingHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  return inner_.anchor_dir(dos_dir, anchor);
}
// DirAnchor's destructor calls this on the host stored in the anchor. Nothing here sets that
// field, so the call may go straight to the inner host and miss an override.
void ForwardingHost::release_anchor(DirAnchor* anchor) { inner_.release_anchor(anchor); }

// HostTrust
bool ForwardingHost::trust_begin() { return inner_.trust_begin(); }
void ForwardingHost::trust_end() { inner_.trust_end(); }
HostError ForwardingHost::trust_account(uint32_t uid) { return inner_.trust_account(uid); }
HostError ForwardingHost::trust_way_to(const char* dos_name) { return inner_.trust_way_to(dos_name); }
// The reference is handed on, not a copy, so what it shows and how long it stays valid are up to
// the inner host.
const UntrustedDir& ForwardingHost::untrusted_dir() { return inner_.untrusted_dir(); }
std::string ForwardingHost::account_name(uint32_t uid) { return inner_.account_name(uid); }

// HostFiles
HostError ForwardingHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  // `file` is filled in by the inner host, its `host` field included. ~HostFile() closes through
  // that field, which need not lead back to this object's close().
  return inner_.open(dos_name, mode, file);
}
HostError ForwardingHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  // *got goes through even when an error is returned, since bytes may have been delivered before
  // it.
  return inner_.read_at(file, buffer, length, offset, got);
}
HostError ForwardingHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return inner_.write_at(file, buffer, length, offset);
}
// The batch goes down whole, not as calls of write_at(): a derived host that counts or fails
// writes has to override this one as well, and append() too.
HostError ForwardingHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  return inner_.write_pieces(file, pieces, count);
}
HostError ForwardingHost::append(HostFile* file, const void* buffer, size_t length) {
  return inner_.append(file, buffer, length);
}
HostError ForwardingHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                                     uint64_t length) {
  // The bytes move inside the inner host and never show up in read_at() or write_at(). Both files
  // must carry its handles, as no other host can read them.
  return inner_.copy_range(from, from_offset, to, to_offset, length);
}
HostError ForwardingHost::size(HostFile* file, uint64_t* size) { return inner_.size(file, size); }
HostError ForwardingHost::truncate(HostFile* file, uint64_t size) { return inner_.truncate(file, size); }
HostError ForwardingHost::sync(HostFile* file) { return inner_.sync(file); }
HostError ForwardingHost::sync_fs(HostFile* file) { return inner_.sync_fs(file); }
// There is no result to pass on: a write error shows only at a later sync.
void ForwardingHost::start_writeback(HostFile* file, uint64_t offset, uint64_t length) {
  inner_.start_writeback(file, offset, length);
}
void ForwardingHost::close(HostFile* file) { inner_.close(file); }
HostError ForwardingHost::file_id(HostFile* file, FileId* id) { return inner_.file_id(file, id); }
HostError ForwardingHost::name_id(const char* dos_name, FileId* id) { return inner_.name_id(dos_name, id); }
HostError ForwardingHost::set_owner(HostFile* file, const FileId& from) { return inner_.set_owner(file, from); }
void ForwardingHost::open_twin(HostFile* file, HostFile* twin) { inner_.open_twin(file, twin); }
// The copy is a handle of its own and needs its own close, whatever becomes of `file`.
HostError ForwardingHost::duplicate(HostFile* file, HostFile* copy) { return inner_.duplicate(file, copy); }

// HostDirs
HostError ForwardingHost::remove(const char* dos_name) { return inner_.remove(dos_name); }
HostError ForwardingHost::rename(const char* from_dos_name, const char* to_dos_name) {
  return inner_.rename(from_dos_name, to_dos_name);
}
// Kept apart from rename() because only this one may overwrite an existing file. Even when the
// inner host serves both by a single move(), a derived host has to override both to catch every
// renaming.
HostError ForwardingHost::replace(const char* from_dos_name, const char* to_dos_name) {
  return inner_.replace(from_dos_name, to_dos_name);
}
HostError ForwardingHost::sync_dir(const char* dos_dir) { return inner_.sync_dir(dos_dir); }
bool ForwardingHost::is_dir(const char* dos_name) { return inner_.is_dir(dos_name); }
bool ForwardingHost::parent_is_dir(const char* dos_name) { return inner_.parent_is_dir(dos_name); }
HostError ForwardingHost::make_dir(const char* dos_name) { return inner_.make_dir(dos_name); }
HostError ForwardingHost::remove_dir(const char* dos_name) { return inner_.remove_dir(dos_name); }
HostError ForwardingHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  return inner_.list_dir(dos_dir, names);
}
HostError ForwardingHost::lock_dir(const char* dos_dir, DirLock* lock) { return inner_.lock_dir(dos_dir, lock); }
// As with anchors, ~DirLock() calls the host stored in the lock, which may bypass an override
// here.
void ForwardingHost::unlock(DirLock* lock) { inner_.unlock(lock); }
int ForwardingHost::lock_holder(const char* dos_dir) { return inner_.lock_holder(dos_dir); }

// HostProcess
const char* ForwardingHost::getenv(const char* name) { return inner_.getenv(name); }
HostError ForwardingHost::may_create_in(const char* dos_dir) { return inner_.may_create_in(dos_dir); }
bool ForwardingHost::written_by_process_alone(const FileId& id) { return inner_.written_by_process_alone(id); }
bool ForwardingHost::is_root() { return inner_.is_root(); }
HostError ForwardingHost::dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) {
  return inner_.dir_owner(dos_dir, uid, gid);
}
HostError ForwardingHost::become(uint32_t uid, uint32_t fallback_gid, std::string* user) {
  return inner_.become(uid, fallback_gid, user);
}

// HostSignals
void ForwardingHost::signals_begin() { inner_.signals_begin(); }
int ForwardingHost::signal_caught() { return inner_.signal_caught(); }
void ForwardingHost::signals_discard() { inner_.signals_discard(); }
int ForwardingHost::signal_let_pass() { return inner_.signal_let_pass(); }
// No count of begins and ends is kept here, so a derived host that holds back signals_begin()
// should hold back this call too.
void ForwardingHost::signals_end() { inner_.signals_end(); }
// The abort() keeps this method from ever returning to its caller, even if an inner host were to
// come back.
void ForwardingHost::die_by_signal(int signal_number) {
  inner_.die_by_signal(signal_number);
  std::abort();  // not reached: the inner host ends the process
}
void ForwardingHost::ignore_broken_pipe() { inner_.ignore_broken_pipe(); }

// HostConsole
void ForwardingHost::write_out(const char* bytes, size_t length) { inner_.write_out(bytes, length); }
// write_out() returns nothing, so this result is how a caller learns that its output could not be
// written.
bool ForwardingHost::flush_out() { return inner_.flush_out(); }
HostError ForwardingHost::out_to_file(HostFile* file) { return inner_.out_to_file(file); }
void ForwardingHost::write_err(const char* bytes, size_t length) { inner_.write_err(bytes, length); }
bool ForwardingHost::outputs_shared() { return inner_.outputs_shared(); }
int ForwardingHost::console_utf8() { return inner_.console_utf8(); }
std::string ForwardingHost::locale_codeset() { return inner_.locale_codeset(); }

// HostMemory
void* ForwardingHost::alloc(size_t size) { return inner_.alloc(size); }
// A block must return to the allocator it came from: a derived host that takes memory elsewhere in
// alloc() has to override this as well.
void ForwardingHost::free(void* block) { inner_.free(block); }
void ForwardingHost::prefault(void* block, size_t size) { inner_.prefault(block, size); }

// HostClock
int64_t ForwardingHost::now() { return inner_.now(); }
// Asks about the moment `when`, not the present, as the offset can change over the year.
// Overriding now() changes neither this nor clock_setting().
int32_t ForwardingHost::utc_offset(int64_t when) { return inner_.utc_offset(when); }
const ClockSetting& ForwardingHost::clock_setting() { return inner_.clock_setting(); }

// HostSpooler
HostError ForwardingHost::spawn_spooler(HostHandle* pipe, int* pid) { return inner_.spawn_spooler(pipe, pid); }
HostError ForwardingHost::write_fd(HostHandle pipe, const void* buffer, size_t length) {
  return inner_.write_fd(pipe, buffer, length);
}
// Takes the pipe and pid that one spawn_spooler() call gave, after the last write_fd() to that
// pipe.
int ForwardingHost::finish_spooler(HostHandle pipe, int pid) { return inner_.finish_spooler(pipe, pid); }

// HostThreads
void ForwardingHost::share_work(void (*work)(void*), void* first, void* second) {
  inner_.share_work(work, first, second);
}
void ForwardingHost::start_helper() { inner_.start_helper(); }
// The flusher syncs through the host given to host_flush_behind_start(). Forwarded like this, that
// choice is the inner host's, so its syncs can miss this object's sync(). A derived host that must
// see them overrides this and starts the flusher with itself.
void ForwardingHost::flush_behind_start(FlushBehind* flush, HostFile* file) { inner_.flush_behind_start(flush, file); }
// Only a request: a failed flush is kept until flush_behind_end() returns it.
void ForwardingHost::flush_behind(FlushBehind* flush) { inner_.flush_behind(flush); }
// The result must reach the writer, since its own later sync would not report the same failure
// again.
HostError ForwardingHost::flush_behind_end(FlushBehind* flush) { return inner_.flush_behind_end(flush); }
