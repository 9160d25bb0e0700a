// The Windows host's other threads: a file flushed behind its writer, and
// the helper that takes half of a caller's work. Standard mutexes and
// condition variables (the POSIX-threads runtime of the compiler) guard
// them; the threads are the system's own, whose start reports a failure by
// its result.
#include <windows.h>

#include <condition_variable>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <new>

#include "platform/win_host.h"
#include "platform/win_text.h"

struct FlushBehind::State {
  HANDLE thread = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  HANDLE handle = INVALID_HANDLE_VALUE;  // the flusher's own handle of the file
  bool threaded = false;
  bool asked = false;
  bool stopping = false;
  uint32_t failure = 0;  // the first failed flush's error
};

namespace {

DWORD WINAPI flusher(void* arg) {
  auto* s = static_cast<FlushBehind::State*>(arg);
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    s->wake.wait(hold, [s] { return s->asked || s->stopping; });
    // What is asked for when the writer ends is the writer's own sync's.
    if (s->stopping) break;
    s->asked = false;
    hold.unlock();
    const uint32_t failure = FlushFileBuffers(s->handle) ? 0 : GetLastError();
    hold.lock();
    if (s->failure == 0) s->failure = failure;
  }
  return 0;
}

void join(HANDLE thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace

void WinHost::flush_behind_start(FlushBehind* flush, HostFile* file) {
  (void)flush_behind_end(flush);
  flush->state = new (std::nothrow) FlushBehind::State;
  if (flush->state == nullptr) return;
  flush->host = this;
  FlushBehind::State* s = flush->state;
  // A handle of its own, so that the flushes may go on after the writer
  // has closed the file, until the writer's sync.
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, LongToHandle(file->fd), process, &s->handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    s->handle = INVALID_HANDLE_VALUE;
    return;
  }
  // Without a thread to be had, the writer's sync does it all.
  s->thread = CreateThread(nullptr, 0, flusher, s, 0, nullptr);
  s->threaded = s->thread != nullptr;
}

void WinHost::flush_behind(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  if (s == nullptr || !s->threaded) return;
  std::lock_guard<std::mutex> hold(s->lock);
  s->asked = true;
  s->wake.notify_one();
}

HostError WinHost::flush_behind_end(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  flush->host = nullptr;
  if (s == nullptr) return {};
  flush->state = nullptr;
  uint32_t failure = 0;
  if (s->threaded) {
    {
      std::lock_guard<std::mutex> hold(s->lock);
      s->stopping = true;
      s->wake.notify_one();
    }
    join(s->thread);
    failure = s->failure;
  }
  if (s->handle != INVALID_HANDLE_VALUE) CloseHandle(s->handle);
  delete s;
  return failure == 0 ? HostError() : win_errno(failure);
}

// The helper: one thread, started once and kept as long as the host.
struct WinHost::Helper {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  HANDLE thread = nullptr;
  void (*work)(void*) = nullptr;
  void* arg = nullptr;
  bool done = false;
  bool busy = false;
  bool started = false;
  bool tried = false;
  bool stopping = false;
};

namespace {

DWORD WINAPI helper_main(void* arg) {
  auto* h = static_cast<WinHost::Helper*>(arg);
  std::unique_lock<std::mutex> hold(h->lock);
  for (;;) {
    h->wake.wait(hold, [h] { return h->work != nullptr || h->stopping; });
    if (h->work == nullptr) break;
    void (*work)(void*) = h->work;
    void* job = h->arg;
    hold.unlock();
    work(job);
    hold.lock();
    h->work = nullptr;
    h->done = true;
    h->finished.notify_one();
  }
  return 0;
}

// Starts the helper once; with its lock held.
void start_locked(WinHost::Helper* h) {
  if (h->tried) return;
  h->tried = true;
  h->thread = CreateThread(nullptr, 0, helper_main, h, 0, nullptr);
  h->started = h->thread != nullptr;
}

}  // namespace

WinHost::WinHost(Environment environment, PrintSpooler* spooler)
    : environment_(std::move(environment)),
      spooler_(spooler != nullptr ? spooler : &system_spooler()),
      helper_(new Helper) {
  // The console's bytes are the program's own: no line end is rewritten.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

WinHost::~WinHost() {
  (void)flush_out();
  {
    std::lock_guard<std::mutex> hold(helper_->lock);
    helper_->stopping = true;
    helper_->wake.notify_one();
  }
  if (helper_->started) join(helper_->thread);
  delete helper_;
}

void WinHost::start_helper() {
  std::lock_guard<std::mutex> hold(helper_->lock);
  start_locked(helper_);
}

void WinHost::share_work(void (*work)(void*), void* first, void* second) {
  Helper* h = helper_;
  bool shared = false;
  {
    std::lock_guard<std::mutex> hold(h->lock);
    start_locked(h);
    shared = h->started && !h->busy;
    if (shared) {
      h->busy = true;
      h->work = work;
      h->arg = second;
      h->done = false;
      h->wake.notify_one();
    }
  }
  work(first);
  if (!shared) {
    work(second);
    return;
  }
  std::unique_lock<std::mutex> hold(h->lock);
  h->finished.wait(hold, [h] { return h->done; });
  h->busy = false;
}
