
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/posix_host.h"

void PosixHost::flush_behind_start(FlushBehind* flush, HostFile* file) { host_flush_behind_start(*this, flush, file); }
void PosixHost::flush_behind(FlushBehind* flush) { host_flush_behind(flush); }
HostError PosixHost::flush_behind_end(FlushBehind* flush) { return host_flush_behind_end(flush); }

HostError PosixHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  const int fd = ::fcntl(fd_of(file->handle), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return HostError(HostOp::Open, errno);
  copy->handle = HostHandle(fd);
  copy->host = this;
  copy->name = file->name;
  copy->opened = file->opened;
  return {};
}

// The helper: one thread, started once (ahead of the first work shared
// with it, or by that work) and kept as long as the host, since starting a
// thread costs far more here than handing one a job.
struct PosixHost::Helper {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
  pthread_t thread{};
  void (*work)(void*) = nullptr;  // the job, while one is handed over
  void* arg = nullptr;
  bool done = false;
  bool busy = false;      // a caller is sharing work now
  bool started = false;   // the thread runs
  bool tried = false;     // starting it was tried
  bool stopping = false;  // the host goes
};

namespace {

void* helper_main(void* arg) {
  PosixHost::Helper& h = *static_cast<PosixHost::Helper*>(arg);
  pthread_mutex_lock(&h.lock);
  for (;;) {
    while (h.work == nullptr && !h.stopping) pthread_cond_wait(&h.wake, &h.lock);
    if (h.work == nullptr) break;
    void (*work)(void*) = h.work;
    void* work_arg = h.arg;
    pthread_mutex_unlock(&h.lock);
    work(work_arg);
    pthread_mutex_lock(&h.lock);
    h.work = nullptr;
    h.done = true;
    pthread_cond_signal(&h.finished);
  }
  pthread_mutex_unlock(&h.lock);
  return nullptr;
}

}  // namespace

PosixHost::PosixHost(Environment environment) : environment_(std::move(environment)), helper_(new Helper) {
  clock_ = read_clock_setting(*this);
}

PosixHost::~PosixHost() {
  trust_end();
  end_ring();
  Helper& h = *helper_;
  pthread_mutex_lock(&h.lock);
  h.stopping = true;
  pthread_cond_signal(&h.wake);
  pthread_mutex_unlock(&h.lock);
  if (h.started) pthread_join(h.thread, nullptr);
  delete helper_;
}

// Starts the helper once; with its lock held.
void PosixHost::start_helper_locked() {
  Helper& h = *helper_;
  if (h.tried) return;
  h.tried = true;
  h.started = pthread_create(&h.thread, nullptr, helper_main, &h) == 0;
}

// Hands work(arg) to the helper; false when there is none to be had or a
// caller in another thread holds it.
bool PosixHost::hand_over(void (*work)(void*), void* arg) {
  Helper& h = *helper_;
  pthread_mutex_lock(&h.lock);
  start_helper_locked();
  const bool handed = h.started && !h.busy;
  if (handed) {
    h.busy = true;
    h.work = work;
    h.arg = arg;
    h.done = false;
    pthread_cond_signal(&h.wake);
  }
  pthread_mutex_unlock(&h.lock);
  return handed;
}

void PosixHost::wait_for_helper() {
  Helper& h = *helper_;
  pthread_mutex_lock(&h.lock);
  while (!h.done) pthread_cond_wait(&h.finished, &h.lock);
  h.busy = false;
  pthread_mutex_unlock(&h.lock);
}

void PosixHost::start_helper() {
  pthread_mutex_lock(&helper_->lock);
  start_helper_locked();
  pthread_mutex_unlock(&helper_->lock);
}

void PosixHost::share_work(void (*work)(void*), void* first, void* second) {
  const bool shared = hand_over(work, second);
  work(first);
  if (shared) {
    wait_for_helper();
  } else {
    work(second);
  }
}
