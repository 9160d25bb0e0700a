// The host's other threads: work shared with a helper, and flushes behind
// a writer.
#ifndef DRAVELOK_PLATFORM_HOST_THREADS_H_
#define DRAVELOK_PLATFORM_HOST_THREADS_H_

#include "platform/host/errors.h"
#include "platform/host/files.h"

class Host;

/// Flushes an open file to the device from a thread of its own while its
/// writer goes on, so that the writer's own sync at the end waits only for
/// what came after the last flush: a device that persists its cache on a
/// flush takes time in proportion to what was written since the one before.
/// Nothing counts as durable for it. See HostThreads::flush_behind_start;
/// any host may have it done by host_flush_behind_start and the like, whose
/// thread syncs through the host's own sync().
struct FlushBehind {
  struct State;
  State* state = nullptr;
  Host* host = nullptr;
  FlushBehind() = default;
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;
  ~FlushBehind();  // ends it as HostThreads::flush_behind_end does, its result dropped
};

class HostThreads {
 public:
  virtual ~HostThreads() = default;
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

#endif  // DRAVELOK_PLATFORM_HOST_THREADS_H_
