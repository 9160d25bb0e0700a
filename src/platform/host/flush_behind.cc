// Flushing behind a writer, built on a host's own operations: the thread
// syncs through the host it was started for, so that a test host sees,
// counts and fails these syncs as it does the run's own.
#include <new>
#include <pthread.h>
#include <string>

#include "platform/host/host.h"

struct FlushBehind::State {
  Host* host = nullptr;
  pthread_t thread{};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  HostFile file;          // the flusher's own handle on the file
  bool threaded = false;
  bool asked = false;     // a flush is wanted
  bool stopping = false;
  HostError failure;      // the first failed flush
};

namespace {

void* flusher(void* arg) {
  auto* s = static_cast<FlushBehind::State*>(arg);
  pthread_mutex_lock(&s->lock);
  for (;;) {
    while (!s->asked && !s->stopping) pthread_cond_wait(&s->wake, &s->lock);
    // A flush still wanted at the end is done too: its failure must reach
    // the writer, whose own sync would not report it again.
    if (!s->asked) break;
    s->asked = false;
    pthread_mutex_unlock(&s->lock);
    const HostError err = s->host->sync(&s->file);
    pthread_mutex_lock(&s->lock);
    if (!s->failure) s->failure = err;
  }
  pthread_mutex_unlock(&s->lock);
  return nullptr;
}

}  // namespace

void host_flush_behind_start(Host& host, FlushBehind* flush, HostFile* file) {
  (void)host_flush_behind_end(flush);
  flush->state = new (std::nothrow) FlushBehind::State;
  if (flush->state == nullptr) return;
  flush->host = &host;
  FlushBehind::State* s = flush->state;
  s->host = &host;
  // A handle of its own, so that the flushes may go on after the writer
  // has closed the file, until the writer's sync.
  const bool duplicated = !host.duplicate(file, &s->file);
  s->file.thread = HostThread::Flusher;
  s->threaded = duplicated && pthread_create(&s->thread, nullptr, flusher, s) == 0;
}

void host_flush_behind(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  if (s == nullptr || !s->threaded) return;
  pthread_mutex_lock(&s->lock);
  s->asked = true;
  pthread_cond_signal(&s->wake);
  pthread_mutex_unlock(&s->lock);
}

HostError host_flush_behind_end(FlushBehind* flush) {
  FlushBehind::State* s = flush->state;
  flush->host = nullptr;
  if (s == nullptr) return {};
  flush->state = nullptr;
  HostError failure;
  if (s->threaded) {
    pthread_mutex_lock(&s->lock);
    s->stopping = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    failure = s->failure;
  }
  s->host->close(&s->file);
  pthread_mutex_destroy(&s->lock);
  pthread_cond_destroy(&s->wake);
  delete s;
  return failure.as(HostOp::Sync);
}
