// The Windows host's other threads: the helper that takes half of a
// caller's work, and the flushes behind a writer. Standard mutexes and
// condition variables (the POSIX-threads runtime of the compiler) guard
// the helper, a thread of the system's own whose start reports a failure
// by its result.
#include <windows.h>

#include <condition_variable>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <new>

#include "platform/windows/win_host.h"
#include "platform/windows/win_text.h"

// The flushes behind a writer are the layer's own (host/flush_behind.cc), through
// this host's sync() of a duplicate handle.
void WinHost::flush_behind_start(FlushBehind* flush, HostFile* file) { host_flush_behind_start(*this, flush, file); }
void WinHost::flush_behind(FlushBehind* flush) { host_flush_behind(flush); }
HostError WinHost::flush_behind_end(FlushBehind* flush) { return host_flush_behind_end(flush); }

namespace {

void join(HANDLE thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace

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
  clock_ = read_clock_setting(*this);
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
