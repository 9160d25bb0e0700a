// The layer's second thread: flushing a file behind its writer, and
// sharing a batch of reads with the caller.
#include <cerrno>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "platform/host_seam.h"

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
    s->asked = false;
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
  flush->state = nullptr;
  int failure = 0;
  if (s->threaded) {
    pthread_mutex_lock(&s->lock);
    s->stopping = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    failure = s->failure;
  } else if (host_seam() != nullptr && s->asked_once) {
    failure = host_intercept(HostOp::Sync, s->file->name.c_str(), nullptr).code;
  }
  pthread_mutex_destroy(&s->lock);
  pthread_cond_destroy(&s->wake);
  delete s;
  return HostError(failure);
}

FlushBehind::~FlushBehind() { (void)host_flush_behind_end(this); }

namespace {

// Runs work(second) on a thread of its own and work(first) here, both
// done on return; one after the other when no thread can be had.
void side_by_side(void (*work)(void*), void* first, void* second) {
  struct Job {
    void (*work)(void*);
    void* arg;
  } job{work, second};
  pthread_t helper;
  const bool shared = pthread_create(
                          &helper, nullptr,
                          [](void* j) -> void* {
                            static_cast<Job*>(j)->work(static_cast<Job*>(j)->arg);
                            return nullptr;
                          },
                          &job) == 0;
  work(first);
  if (shared) {
    pthread_join(helper, nullptr);
  } else {
    work(second);
  }
}

struct PieceRun {
  HostFile* file;
  const ReadPiece* pieces;
  size_t count;
  size_t whole;  // leading pieces read whole
};

void read_run(PieceRun* run) {
  run->whole = run->count;
  for (size_t i = 0; i < run->count; ++i) {
    const ReadPiece& p = run->pieces[i];
    size_t got = 0;
    if (host_read_at(run->file, p.buffer, p.length, p.offset, &got) || got < p.length) {
      run->whole = i;
      return;
    }
  }
}

void read_run_of(void* arg) { read_run(static_cast<PieceRun*>(arg)); }

// Below this many pieces, or bytes, a thread costs more than it spares.
constexpr size_t kPiecesWorthAThread = 64;
constexpr size_t kBytesWorthAThread = size_t{1} << 20;

}  // namespace

size_t host_read_pieces(HostFile* file, const ReadPiece* pieces, size_t count) {
  // Under a test seam every read passes the seam in order, in this thread.
  if (host_seam() != nullptr || count < kPiecesWorthAThread) {
    PieceRun all{file, pieces, count, 0};
    read_run(&all);
    return all.whole;
  }
  const size_t half = count / 2;
  PieceRun first{file, pieces, half, 0};
  PieceRun second{file, pieces + half, count - half, 0};
  side_by_side(read_run_of, &first, &second);
  return first.whole < half ? first.whole : half + second.whole;
}

namespace {

struct Half {
  HostFile* file;
  ReadPiece piece;
  size_t got;
  HostError failure;
};

void read_half(Half* h) {
  h->failure = host_read_at(h->file, h->piece.buffer, h->piece.length, h->piece.offset, &h->got);
}

void read_half_of(void* arg) { read_half(static_cast<Half*>(arg)); }

}  // namespace

HostError host_read_large_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  if (host_seam() != nullptr || length < 2 * kBytesWorthAThread) return host_read_at(file, buffer, length, offset, got);
  *got = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const size_t half = length / 2;
  Half first{file, {bytes, half, offset}, 0, {}};
  Half second{file, {bytes + half, length - half, offset + half}, 0, {}};
  side_by_side(read_half_of, &first, &second);
  // What was delivered is what lies before the first gap.
  *got = first.got < half ? first.got : half + second.got;
  if (first.failure) return first.failure;
  return first.got == half ? second.failure : HostError();
}
