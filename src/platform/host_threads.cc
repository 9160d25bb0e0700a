#include "platform/host_threads.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_seam.h"

struct FlushBehind::State {
  pthread_t thread{};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  int fd = -1;       // the flusher's own descriptor of the file
  std::string name;  // the file's DOS name, for the seam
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
    while (::fdatasync(s->fd) != 0) {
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
  FlushBehind::State* s = flush->state;
  s->name = file->name;
  if (host_seam() != nullptr) return;
  // A descriptor of its own, so that the flushes may go on after the
  // writer has closed the file, until the writer's sync.
  s->fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  s->threaded = s->fd >= 0 && pthread_create(&s->thread, nullptr, flusher, s) == 0;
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
    failure = host_intercept(HostOp::Sync, s->name.c_str(), nullptr).code;
  }
  if (s->fd >= 0) ::close(s->fd);
  pthread_mutex_destroy(&s->lock);
  pthread_cond_destroy(&s->wake);
  delete s;
  return HostError(failure);
}

FlushBehind::~FlushBehind() { (void)host_flush_behind_end(this); }

namespace {

// The helper: one thread, started once (ahead of the first work shared
// with it, or by that work) and kept until the process ends, since
// starting a thread costs far more here than handing one a job.
struct Helper {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
  void (*work)(void*) = nullptr;  // the job, while one is handed over
  void* arg = nullptr;
  bool done = false;
  bool busy = false;     // a caller is sharing work now
  bool started = false;  // the thread runs
  bool tried = false;    // starting it was tried
};
Helper g_helper;

void* helper_main(void*) {
  Helper& h = g_helper;
  pthread_mutex_lock(&h.lock);
  for (;;) {
    while (h.work == nullptr) pthread_cond_wait(&h.wake, &h.lock);
    void (*work)(void*) = h.work;
    void* arg = h.arg;
    pthread_mutex_unlock(&h.lock);
    work(arg);
    pthread_mutex_lock(&h.lock);
    h.work = nullptr;
    h.done = true;
    pthread_cond_signal(&h.finished);
  }
  return nullptr;
}

// Starts the helper once; with h.lock held.
void start_helper_locked(Helper& h) {
  if (h.tried) return;
  h.tried = true;
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  h.started = pthread_create(&thread, &attr, helper_main, nullptr) == 0;
  pthread_attr_destroy(&attr);
}

// Hands work(arg) to the helper; false when there is none to be had or a
// caller in another thread holds it.
bool hand_over(void (*work)(void*), void* arg) {
  Helper& h = g_helper;
  pthread_mutex_lock(&h.lock);
  start_helper_locked(h);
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

// Under a test seam, operations pass the seam in order in the caller's
// thread, unless the seam asks for the threads.
bool work_may_be_shared() {
  const HostSeam* seam = host_seam();
  return seam == nullptr || seam->share_work;
}

void wait_for_helper() {
  Helper& h = g_helper;
  pthread_mutex_lock(&h.lock);
  while (!h.done) pthread_cond_wait(&h.finished, &h.lock);
  h.busy = false;
  pthread_mutex_unlock(&h.lock);
}

}  // namespace

void host_start_helper() {
  if (!work_may_be_shared()) return;
  pthread_mutex_lock(&g_helper.lock);
  start_helper_locked(g_helper);
  pthread_mutex_unlock(&g_helper.lock);
}

void host_share_work(void (*work)(void*), void* first, void* second) {
  // Under a test seam every operation passes the seam in order, in the
  // caller's thread: the first share, then the second.
  const bool shared = work_may_be_shared() && hand_over(work, second);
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
    if (host_read_at(run->file, p.buffer, p.length, p.offset, &got) || got < p.length) {
      run->whole = i;
      return;
    }
  }
}

void read_run_of(void* arg) { read_run(static_cast<PieceRun*>(arg)); }

// Below this many pieces, a second thread costs more than it spares.
constexpr size_t kPiecesWorthAThread = 64;

}  // namespace

size_t host_read_pieces(HostFile* file, const ReadPiece* pieces, size_t count, HostFile* twin) {
  // Under a test seam every read passes the seam in order, in this thread.
  if (!work_may_be_shared() || count < kPiecesWorthAThread) {
    PieceRun all{file, pieces, count, 0, true, true, 0};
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
  PieceRun first{file, pieces, count, split, true, false, 0};
  PieceRun second{twin != nullptr && twin->is_open() ? twin : file, pieces, count, split, false, true, 0};
  host_share_work(read_run_of, &first, &second);
  return std::min(first.whole, second.whole);
}

void host_open_twin(HostFile* file, HostFile* twin) {
  host_close(twin);
  if (!file->is_open() || !work_may_be_shared()) return;
  // The descriptor's own entry reaches the very file, whatever has become
  // of its name since.
  const std::string path = "/proc/self/fd/" + std::to_string(file->fd);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != file->opened.dev ||
      static_cast<uint64_t>(st.st_ino) != file->opened.ino) {
    ::close(fd);
    return;
  }
  twin->fd = fd;
  twin->name = file->name;
  twin->opened = file->opened;
}
