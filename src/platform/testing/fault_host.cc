/*
 * Stands in front of another host and makes chosen operations fail or fall short. Most calls first
 * go through `intercept`, which asks the hook and then the list of faults, and only then on to the
 * inner host, with a length that may have been cut. Files opened here point back to this host, so
 * later work on them is met as well. The counts and the table of which thread does which half of
 * shared work are kept under one lock. With threads switched off, shared work runs in a fixed
 * order on the caller's thread.
 */
#include "platform/testing/fault_host.h"

#include <cerrno>

namespace {

bool ends_with(const char* name, const std::string& suffix) {
  const std::string s = name != nullptr ? name : "";
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char* name_of(const HostFile* file) { return file->name.c_str(); }

}  // namespace

FaultHost::FaultHost(Host& inner) : FixedHost(inner) {}

FaultHost::~FaultHost() = default;

// A file marked for another thread than Run decides by itself; otherwise the calling thread is
// looked up among those now inside `run_half`, and one not found there counts as Run. It reads
// `working_for_`, so the caller must hold `lock_`.
HostThread FaultHost::thread_of_caller(const HostFile* file) {
  if (file != nullptr && file->thread != HostThread::Run) return file->thread;
  const auto found = working_for_.find(std::this_thread::get_id());
  return found != working_for_.end() ? found->second : HostThread::Run;
}

void FaultHost::run_half(void* arg) {
  const Half& half = *static_cast<const Half*>(arg);
  {
    std::lock_guard<std::mutex> guard(half.host->lock_);
    half.host->working_for_[std::this_thread::get_id()] = half.thread;
  }
  // Runs without `lock_`: the work calls back into this host, and `intercept` takes the same
  // mutex, which cannot be locked twice by one thread.
  half.work(half.arg);
  std::lock_guard<std::mutex> guard(half.host->lock_);
  half.host->working_for_.erase(std::this_thread::get_id());
}

// Decides the fate of one operation. An error returned here means the inner host must not be
// called for it; otherwise `*length` holds what the caller may still pass on. The hook goes first,
// and an error from it returns before any fault has counted the call. It runs with `lock_` held,
// so it must not call an intercepted operation of this host.
HostError FaultHost::intercept(HostOp op, const char* name, uint64_t* length, const HostFile* file) {
  uint64_t unused = 0;
  // Without a length there is nothing to cut: a fault that only sets a limit still counts as a hit
  // here but changes nothing.
  if (length == nullptr) length = &unused;
  if (name == nullptr) name = "";
  std::lock_guard<std::mutex> guard(lock_);
  const HostThread thread = thread_of_caller(file);
  if (hook) {
    if (const int err = hook(op, name, length); err != 0) return HostError(op, err);
  }
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& f = faults[i];
    if (f.op != op || !ends_with(name, f.suffix) || (f.thread && *f.thread != thread)) continue;
    // Counted per fault by its place in `faults`, so reordering the list during a run would give
    // the counts to other faults.
    const int seen = ++seen_[i];
    // With `nth` 2, the first matching call passes and the second is hit; the third is hit only if
    // the fault is persistent.
    if (seen != f.nth && !(f.persistent && seen > f.nth)) continue;
    ++hits_[i];
    if (f.error != 0) return HostError(op, f.error);
    // A limit does not end the loop, so several can meet one call and the smallest wins: 512 bytes
    // under limits of 300 and 100 leave 100. A later fault may still turn the call into an error.
    if (*length > f.limit) *length = f.limit;
  }
  return {};
}

// Gives one count per fault in the order of `faults`, with 0 for those that never struck. Counts
// for places beyond the present end of the list are left out.
std::vector<int> FaultHost::hits() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int> counts(faults.size(), 0);
  for (const auto& [i, n] : hits_) {
    if (i < counts.size()) counts[i] = n;
  }
  return counts;
}

// ---- Names ---------------------------------------------------------------

HostError FaultHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  if (HostError err = intercept(HostOp::Open, dos_dir)) return err;
  return inner_.anchor_dir(dos_dir, anchor);
}

// ---- Files ---------------------------------------------------------------

HostError FaultHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  close(file);
  file->name = dos_name;
  if (HostError err = intercept(HostOp::Open, dos_name)) return err;
  const HostError err = inner_.open(dos_name, mode, file);
  // Whatever reaches the file through it comes back here.
  if (!err) file->host = this;
  return err;
}

HostError FaultHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  uint64_t allowed = length;
  if (HostError err = intercept(HostOp::Read, name_of(file), &allowed, file)) return err;
  // A cut read is just a shorter request, with no error of its own, unlike a cut write: the caller
  // has to notice it from `*got`. Taking the smaller length keeps a hook that raised it from
  // overrunning the buffer.
  return inner_.read_at(file, buffer, allowed < length ? static_cast<size_t>(allowed) : length, offset, got);
}

HostError FaultHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  uint64_t allowed = length;
  if (HostError err = intercept(HostOp::Write, name_of(file), &allowed, file)) return err;
  if (allowed >= length) return inner_.write_at(file, buffer, length, offset);
  // Cut short as on a full disk: what fitted is written.
  if (HostError err = inner_.write_at(file, buffer, static_cast<size_t>(allowed), offset)) return err;
  return host_error_no_space().as(HostOp::Write);
}

// The whole batch is checked before anything is written, and goes to the inner host in one call if
// no fault strikes. With three pieces of 512 bytes and a limit of 100 striking the second, the
// first is written whole, then 100 bytes of the second, and the third is neither written nor
// counted.
HostError FaultHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  // Each piece is one Write, as it would be one write_at: a fault meets
  // the same piece whichever way the batch is written.
  for (size_t i = 0; i < count; ++i) {
    uint64_t allowed = pieces[i].length;
    if (HostError err = intercept(HostOp::Write, name_of(file), &allowed, file)) {
      // The pieces ahead of the fault are written first, so the file is left as separate writes
      // would have left it. Should that fail for real, the real error is the one returned.
      if (HostError before = inner_.write_pieces(file, pieces, i)) return before;
      return err;
    }
    if (allowed < pieces[i].length) {
      if (HostError before = inner_.write_pieces(file, pieces, i)) return before;
      const WritePiece cut{pieces[i].buffer, static_cast<size_t>(allowed), pieces[i].offset};
      if (HostError part = inner_.write_pieces(file, &cut, 1)) return part;
      return host_error_no_space().as(HostOp::Write);
    }
  }
  return inner_.write_pieces(file, pieces, count);
}

HostError FaultHost::append(HostFile* file, const void* buffer, size_t length) {
  uint64_t allowed = length;
  if (HostError err = intercept(HostOp::Write, name_of(file), &allowed, file)) return err;
  if (allowed >= length) return inner_.append(file, buffer, length);
  if (HostError err = inner_.append(file, buffer, static_cast<size_t>(allowed))) return err;
  return host_error_no_space().as(HostOp::Write);
}

HostError FaultHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                                uint64_t length) {
  uint64_t allowed = length;
  // Counts as a Write on the destination alone; no Read is counted for the source.
  if (HostError err = intercept(HostOp::Write, name_of(to), &allowed, to)) return err;
  if (allowed >= length) return inner_.copy_range(from, from_offset, to, to_offset, length);
  if (HostError err = inner_.copy_range(from, from_offset, to, to_offset, allowed)) return err;
  return host_error_no_space().as(HostOp::Write);
}

HostError FaultHost::size(HostFile* file, uint64_t* size) {
  *size = 0;
  if (HostError err = intercept(HostOp::Size, name_of(file), nullptr, file)) return err;
  return inner_.size(file, size);
}

HostError FaultHost::truncate(HostFile* file, uint64_t size) {
  if (HostError err = intercept(HostOp::Truncate, name_of(file), nullptr, file)) return err;
  return inner_.truncate(file, size);
}

HostError FaultHost::sync(HostFile* file) {
  if (HostError err = intercept(HostOp::Sync, name_of(file), nullptr, file)) return err;
  // Skipping the real sync comes after the check, so faults on Sync still count and strike when
  // `no_sync` is set.
  return no_sync ? HostError() : inner_.sync(file);
}

HostError FaultHost::sync_fs(HostFile* file) {
  if (HostError err = intercept(HostOp::Sync, name_of(file), nullptr, file)) return err;
  return no_sync ? HostError() : inner_.sync_fs(file);
}

void FaultHost::start_writeback(HostFile* file, uint64_t offset, uint64_t length) {
  // There is no result to carry an error, so no fault is looked for.
  if (!no_sync) inner_.start_writeback(file, offset, length);
}

HostError FaultHost::file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  if (HostError err = intercept(HostOp::Stat, name_of(file), nullptr, file)) return err;
  return inner_.file_id(file, id);
}

HostError FaultHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  if (HostError err = intercept(HostOp::Stat, dos_name)) return err;
  return inner_.name_id(dos_name, id);
}

HostError FaultHost::set_owner(HostFile* file, const FileId& from) {
  if (HostError err = intercept(HostOp::Owner, name_of(file), nullptr, file)) return err;
  return inner_.set_owner(file, from);
}

void FaultHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  // Without threads every read goes through the one file, in order.
  if (!threads) return;
  inner_.open_twin(file, twin);
  // `open_twin` returns nothing, so an open twin is the only sign that it worked; reads through it
  // then come back here.
  if (twin->is_open()) twin->host = this;
}

HostError FaultHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  // Counts as an Open under the name of the file being copied.
  if (HostError err = intercept(HostOp::Open, name_of(file))) return err;
  const HostError err = inner_.duplicate(file, copy);
  if (!err) copy->host = this;
  return err;
}

HostError FaultHost::remove(const char* dos_name) {
  if (HostError err = intercept(HostOp::Remove, dos_name)) return err;
  return inner_.remove(dos_name);
}

HostError FaultHost::rename(const char* from_dos_name, const char* to_dos_name) {
  if (HostError err = intercept(HostOp::Rename, from_dos_name)) return err;
  return inner_.rename(from_dos_name, to_dos_name);
}

HostError FaultHost::replace(const char* from_dos_name, const char* to_dos_name) {
  // Shares its count with `rename`, and like it is matched by the source name only.
  if (HostError err = intercept(HostOp::Rename, from_dos_name)) return err;
  return inner_.replace(from_dos_name, to_dos_name);
}

HostError FaultHost::sync_dir(const char* dos_dir) {
  if (HostError err = intercept(HostOp::SyncDir, dos_dir)) return err;
  return no_sync ? HostError() : inner_.sync_dir(dos_dir);
}


HostError FaultHost::make_dir(const char* dos_name) {
  if (HostError err = intercept(HostOp::MakeDir, dos_name)) return err;
  return inner_.make_dir(dos_name);
}

HostError FaultHost::remove_dir(const char* dos_name) {
  if (HostError err = intercept(HostOp::Remove, dos_name)) return err;
  return inner_.remove_dir(dos_name);
}

HostError FaultHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  if (HostError err = intercept(HostOp::List, dos_dir)) return err;
  return inner_.list_dir(dos_dir, names);
}

// ---- The board's lock and account ----------------------------------------

HostError FaultHost::lock_dir(const char* dos_dir, DirLock* lock) {
  if (HostError err = intercept(HostOp::Lock, dos_dir)) return err;
  return inner_.lock_dir(dos_dir, lock);
}

HostError FaultHost::dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) {
  if (HostError err = intercept(HostOp::Stat, dos_dir)) return err;
  return inner_.dir_owner(dos_dir, uid, gid);
}

HostError FaultHost::become(uint32_t uid, uint32_t fallback_gid, std::string* user) {
  if (HostError err = intercept(HostOp::Owner, "")) return err;
  return inner_.become(uid, fallback_gid, user);
}

// ---- The console's bytes -----------------------------------------------------

// ---- Memory ----------------------------------------------------------

void* FaultHost::alloc(size_t size) {
  uint64_t asked = size;
  // Only an error matters here: a limit lowers `asked`, but the inner host is still given the full
  // size.
  if (intercept(HostOp::Alloc, "", &asked)) return nullptr;
  return inner_.alloc(size);
}

// ---- Print spooler ---------------------------------------------------------------

HostError FaultHost::spawn_spooler(HostHandle* pipe, int* pid) {
  *pipe = HostHandle();
  *pid = -1;
  if (HostError err = intercept(HostOp::Spawn, "lp")) return err;
  return inner_.spawn_spooler(pipe, pid);
}

HostError FaultHost::write_fd(HostHandle pipe, const void* buffer, size_t length) {
  uint64_t allowed = length;
  // With no file to carry a mark, the thread is judged by the caller alone.
  if (HostError err = intercept(HostOp::Write, "lp", &allowed)) return err;
  if (allowed >= length) return inner_.write_fd(pipe, buffer, length);
  if (HostError err = inner_.write_fd(pipe, buffer, static_cast<size_t>(allowed))) return err;
  return host_error_no_space().as(HostOp::Write);
}


// ---- Threads ---------------------------------------------------------------------

void FaultHost::share_work(void (*work)(void*), void* first, void* second) {
  // Both halves live in this call's frame, so the inner host may return only when both have run.
  Half low{this, work, first, HostThread::Run};
  Half high{this, work, second, HostThread::Helper};
  if (threads) {
    inner_.share_work(run_half, &low, &high);
    return;
  }
  // One after the other on the caller's thread, yet the second is still labelled Helper, so a
  // fault bound to a thread meets the same half with or without threads.
  run_half(&low);
  run_half(&high);
}

void FaultHost::start_helper() {
  if (threads) inner_.start_helper();
}

void FaultHost::flush_behind_start(FlushBehind* flush, HostFile* file) {
  (void)flush_behind_end(flush);
  if (threads || flush_thread) {
    host_flush_behind_start(*this, flush, file);
    return;
  }
  flush->host = this;
  // Without a thread a flush is only noted: the file's name, and whether one was asked for. The
  // entry also tells the two calls below that this flush is not a real one.
  flushes_[flush] = {file->name, false};
}

void FaultHost::flush_behind(FlushBehind* flush) {
  auto found = flushes_.find(flush);
  if (found == flushes_.end()) {
    host_flush_behind(flush);
    return;
  }
  found->second.second = true;
}

HostError FaultHost::flush_behind_end(FlushBehind* flush) {
  auto found = flushes_.find(flush);
  if (found == flushes_.end()) return host_flush_behind_end(flush);
  // Copied out, since erasing the entry destroys it. However many flushes were asked for, one Sync
  // is counted; with none asked for, nothing is.
  const auto [name, asked] = found->second;
  flushes_.erase(found);
  // The flushes asked for, as one sync at the end that may fail.
  return asked ? intercept(HostOp::Sync, name.c_str()) : HostError();
}
