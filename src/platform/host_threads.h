// The host layer's other threads: a helper that takes half of a caller's
// work, and a file flushed behind its writer. Under a test seam none runs
// (unless the seam sets share_work): every operation then passes the seam
// in the caller's thread, in order.
#ifndef DRAVELOK_PLATFORM_HOST_THREADS_H_
#define DRAVELOK_PLATFORM_HOST_THREADS_H_

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

/// Runs work(first) in the calling thread and work(second) on the layer's
/// helper thread, side by side; both are done on return. Under a test seam,
/// or without a helper to be had, work(second) runs after work(first) in
/// the calling thread, so that their operations pass the seam in order.
void host_share_work(void (*work)(void*), void* first, void* second);
/// Starts the helper thread ahead of the first work shared with it, so that
/// the work does not wait for the thread to start; nothing under a test
/// seam or once started.
void host_start_helper();

/// One read of a batch: `length` bytes at `offset` into `buffer`.
struct ReadPiece {
  void* buffer;
  size_t length;
  uint64_t offset;
};
/// Reads every piece of a batch, a large batch shared with the helper,
/// which reads through `twin` when that is open (see host_open_twin).
/// Returns how many leading pieces were read whole: the first that failed
/// or came up short ends the count (later ones may have been read or not).
size_t host_read_pieces(HostFile* file, const ReadPiece* pieces, size_t count, HostFile* twin = nullptr);
/// Opens the file `file` is open on once more, for reading: many small
/// reads of two threads through one open file contend for it, through two
/// they do not. Left closed where that cannot be had (then reads share
/// `file`) and under a test seam, where no thread reads.
void host_open_twin(HostFile* file, HostFile* twin);

/// Flushes an open file to the device from a thread of its own while its
/// writer goes on, so that the writer's own sync at the end waits only for
/// what came after the last flush: a device that persists its cache on a
/// flush takes time in proportion to what was written since the one before.
/// Nothing counts as durable for it. Under a test seam no thread runs;
/// instead host_flush_behind_end passes one Sync of the file through the
/// seam when a flush was asked for, where a test can make it fail.
struct FlushBehind {
  struct State;
  State* state = nullptr;
  FlushBehind() = default;
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;
  ~FlushBehind();  // ends it as host_flush_behind_end does, its result dropped
};
/// Begins flushing `file`, which may be closed before the end (the flushes
/// go on through a descriptor of their own). Without a thread to be had,
/// the flushes are left to the writer's own sync.
void host_flush_behind_start(FlushBehind* flush, HostFile* file);
/// Asks for a flush of everything written so far; returns at once.
void host_flush_behind(FlushBehind* flush);
/// Waits for a flush under way and stops. Returns the first failure of a
/// flush: that data may not be on the device, and a later sync of the file
/// need not report it again, so the file must not be trusted.
HostError host_flush_behind_end(FlushBehind* flush);

#endif  // DRAVELOK_PLATFORM_HOST_THREADS_H_
