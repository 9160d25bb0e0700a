// Flushing a file behind its writer, from a second thread.
#include <cerrno>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "platform/host_seam.h"

// Shared by writer and flusher: `lock` guards asked, stopping and failure while the thread runs.
// `file` is borrowed, not owned, so the HostFile must outlive this state.
struct FlushBehind::State {
  pthread_t thread{};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  HostFile* file = nullptr;
  bool threaded = false;
  bool asked = false;     // a flush is wanted
  bool asked_once = false;  // any flush was asked for
  bool stopping = false;
  int failure = 0;        // errno of the first failed flush
};

namespace {

void* flusher(void* arg) {
  auto* s = static_cast<FlushBehind::State*>(arg);
  pthread_mutex_lock(&s->lock);
  for (;;) {
    while (!s->asked && !s->stopping) pthread_cond_wait(&s->wake, &s->lock);
    // What is asked for when the writer ends is the writer's own sync's.
    if (s->stopping) break;
    // Cleared before the flush, so a request made during it starts another round; several made
    // meanwhile merge into one.
    s->asked = false;
    // The lock is not held during the sync, so host_flush_behind never waits for the device.
    pthread_mutex_unlock(&s->lock);
    int failure = 0;
    while (::fdatasync(s->file->fd) != 0) {
      if (errno != EINTR) {
        failure = errno;
        break;
      }
    }
    pthread_mutex_lock(&s->lock);
    if (s->failure == 0) s->failure = failure;
  }
  pthread_mutex_unlock(&s->lock);
  return nullptr;
}

}  // namespace

void host_flush_behind_start(FlushBehind* flush, HostFile* file) {
  (void)host_flush_behind_end(flush);
  flush->state = new (std::nothrow) FlushBehind::State;
  if (flush->state == nullptr) return;
  flush->state->file = file;
  // With a seam set no thread runs; host_flush_behind_end then asks the seam once, in the calling
  // thread.
  if (host_seam() != nullptr) return;
  flush->state->threaded = pthread_create(&flush->state->thread, nullptr, flusher, flush->state) == 0;
}

void host_flush_behind(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  if (s == nullptr) return;
  s->asked_once = true;
  if (!s->threaded) return;
  pthread_mutex_lock(&s->lock);
  s->asked = true;
  pthread_cond_signal(&s->wake);
  pthread_mutex_unlock(&s->lock);
}

HostError host_flush_behind_end(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  if (s == nullptr) return {};
  // Detached first, so a second end, or the destructor after one, does nothing.
  flush->state = nullptr;
  int failure = 0;
  if (s->threaded) {
    pthread_mutex_lock(&s->lock);
    s->stopping = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    // The thread has ended, so this needs no lock.
    failure = s->failure;
  } else if (host_seam() != nullptr && s->asked_once) {
    // Asked only if a flush was requested; one answer stands for all of them.
    failure = host_intercept(HostOp::Sync, s->file->name.c_str(), nullptr).code;
  }
  pthread_mutex_destroy(&s->lock);
  pthread_cond_destroy(&s->wake);
  delete s;
  return HostError(failure);
}

FlushBehind::~FlushBehind() { (void)host_flush_behind_end(this); }
