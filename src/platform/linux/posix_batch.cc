// Many small writes to one file in a few system calls. A lastread file
// takes one write per run of archived users' slots, hundreds per area:
// io_uring hands a whole batch to the kernel with one call. Where the
// system has no io_uring (an old kernel, a seccomp filter, io_uring turned
// off) or DRAVELOK_NO_URING is set, the pieces are written one by one.
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#ifdef DRAVELOK_HAVE_URING
#include <liburing.h>
#endif

#include "platform/linux/posix_host.h"

namespace {

// Pieces handed over per call; a ring of this size costs 64 KiB of memory.
constexpr unsigned kRingEntries = 1024;

}  // namespace

struct PosixHost::Ring {
#ifdef DRAVELOK_HAVE_URING
  io_uring ring{};
#endif
};

bool PosixHost::ring_ready() {
  if (ring_tried_) return ring_ != nullptr;
  ring_tried_ = true;
#ifdef DRAVELOK_HAVE_URING
  const char* off = getenv("DRAVELOK_NO_URING");
  if (off != nullptr && off[0] != '\0') return false;
  auto* r = new Ring;
  if (io_uring_queue_init(kRingEntries, &r->ring, 0) != 0) {
    delete r;
    return false;
  }
  ring_ = r;
  return true;
#else
  return false;
#endif
}

void PosixHost::end_ring() {
#ifdef DRAVELOK_HAVE_URING
  if (ring_ != nullptr) io_uring_queue_exit(&ring_->ring);
#endif
  delete ring_;
  ring_ = nullptr;
  ring_tried_ = false;
}

HostError PosixHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  if (!ring_ready()) {
    for (size_t i = 0; i < count; ++i) {
      if (HostError err = write_at(file, pieces[i].buffer, pieces[i].length, pieces[i].offset)) return err;
    }
    return {};
  }
#ifdef DRAVELOK_HAVE_URING
  io_uring* ring = &ring_->ring;
  for (size_t at = 0; at < count;) {
    const auto n = static_cast<unsigned>(std::min<size_t>(count - at, kRingEntries));
    // The ring is empty at the start of every round: each piece has a slot.
    for (unsigned i = 0; i < n; ++i) {
      const WritePiece& p = pieces[at + i];
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      io_uring_prep_write(sqe, fd_of(file->handle), p.buffer, static_cast<unsigned>(p.length), p.offset);
      sqe->user_data = i;
    }
    unsigned submitted = 0;
    while (submitted < n) {
      const int r = io_uring_submit(ring);
      if (r > 0) {
        submitted += static_cast<unsigned>(r);
      } else if (r == 0 || (r != -EINTR && r != -EAGAIN && r != -EBUSY)) {
        // Nothing more can be handed over: what was is reaped below, the
        // rest written one by one.
        break;
      }
    }
    // The first piece that failed, by its place in the batch.
    size_t failed = count;
    HostError failure;
    for (unsigned reaped = 0; reaped < submitted;) {
      io_uring_cqe* cqe = nullptr;
      const int r = io_uring_wait_cqe(ring, &cqe);
      if (r == -EINTR) continue;
      if (r < 0) {
        // A ring that cannot say what became of its pieces goes, and the
        // whole round is written again one by one: zeros written twice
        // are what they were once.
        end_ring();
        ring_tried_ = true;
        for (unsigned i = 0; i < n; ++i) {
          const WritePiece& p = pieces[at + i];
          if (HostError err = write_at(file, p.buffer, p.length, p.offset)) return err;
        }
        return write_pieces(file, pieces + at + n, count - at - n);
      }
      const size_t index = at + cqe->user_data;
      const int res = cqe->res;
      io_uring_cqe_seen(ring, cqe);
      ++reaped;
      const WritePiece& p = pieces[index];
      const size_t done = res > 0 ? static_cast<size_t>(res) : 0;
      if (res >= 0 && done == p.length) continue;
      // Cut short or refused (an operation the kernel lacks among them):
      // the rest as write_at writes it, which tells the real error.
      const auto* rest = static_cast<const unsigned char*>(p.buffer) + done;
      if (HostError err = write_at(file, rest, p.length - done, p.offset + done); err && index < failed) {
        failed = index;
        failure = err;
      }
    }
    if (submitted < n) {
      // The ring refuses work: it goes, with the pieces it still holds, so
      // that none is handed over later for a file closed by then; the rest
      // of this batch and every later one are written one by one.
      end_ring();
      ring_tried_ = true;
      for (unsigned i = submitted; i < n; ++i) {
        const WritePiece& p = pieces[at + i];
        if (HostError err = write_at(file, p.buffer, p.length, p.offset); err && at + i < failed) {
          failed = at + i;
          failure = err;
        }
      }
      if (failed < count) return failure;
      return write_pieces(file, pieces + at + n, count - at - n);
    }
    if (failed < count) return failure;
    at += n;
  }
  return {};
#else
  return {};
#endif
}
