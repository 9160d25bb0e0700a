// Batches of reads shared between the caller's thread and the host's
// helper: built on any host's own operations.
#include <algorithm>
#include <cstdint>

#include "platform/host/host.h"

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
