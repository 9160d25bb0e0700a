
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_host.h"

void PosixHost::flush_behind_start(FlushBehind* flush, HostFile* file) { host_flush_behind_start(*this, flush, file); }
void PosixHost::flush_behind(FlushBehind* flush) { host_flush_behind(flush); }
HostError PosixHost::flush_behind_end(FlushBehind* flush) { return host_flush_behind_end(flush); }

HostError PosixHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  const int fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return HostError(errno);
  copy->fd = fd;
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

PosixHost::PosixHost(Environment environment) : environment_(std::move(environment)), helper_(new Helper) {}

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

namespace {

// The pieces of a batch that lie on one side of `split` in the file (all
// of them when `low` and `high` are both set), in the batch's order.
struct PieceRun {
  Host* host;
  HostFile* file;
  const ReadPiece* pieces;
  size_t count;
  uint64_t split;
  bool low, high;  // take pieces before split, from split on
  size_t whole;    // the first of its pieces not read whole, or count
};

void read_run(PieceRun* run) {
  run->whole = run->count;
  for (size_t i = 0; i < run->count; ++i) {
    const ReadPiece& p = run->pieces[i];
    if (!(p.offset < run->split ? run->low : run->high)) continue;
    size_t got = 0;
    if (run->host->read_at(run->file, p.buffer, p.length, p.offset, &got) || got < p.length) {
      run->whole = i;
      return;
    }
  }
}

void read_run_of(void* arg) { read_run(static_cast<PieceRun*>(arg)); }

// Below this many pieces, a second thread costs more than it spares.
constexpr size_t kPiecesWorthAThread = 64;

}  // namespace

size_t host_read_pieces(Host& host, HostFile* file, const ReadPiece* pieces, size_t count, HostFile* twin) {
  if (count < kPiecesWorthAThread) {
    PieceRun all{&host, file, pieces, count, 0, true, true, 0};
    read_run(&all);
    return all.whole;
  }
  // Shared by where the pieces lie rather than by their order: the two
  // threads then seldom read the same part of the file, whose pages each
  // read takes hold of.
  uint64_t lowest = UINT64_MAX, highest = 0;
  for (size_t i = 0; i < count; ++i) {
    lowest = std::min(lowest, pieces[i].offset);
    highest = std::max(highest, pieces[i].offset);
  }
  const uint64_t split = lowest + (highest - lowest) / 2 + 1;
  PieceRun first{&host, file, pieces, count, split, true, false, 0};
  PieceRun second{&host, twin != nullptr && twin->is_open() ? twin : file, pieces, count, split, false, true, 0};
  host.share_work(read_run_of, &first, &second);
  return std::min(first.whole, second.whole);
}
