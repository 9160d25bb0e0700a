#include "engine/rewrite.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/archive_rules.h"
#include "engine/journal.h"
#include "platform/host/host.h"
#include "report/listing.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// Records are gathered in sorted order into a chunk of about
// chunk_bytes and written to USER.TMP with one write per chunk. When the
// records of a chunk lie in few stretches of USER.BBS, whole windows of
// window_bytes are read and the records copied out of them.
// What one read costs beyond its bytes, counted in bytes copied; decides
// between one read per record and reading whole windows.
constexpr uint64_t kReadOverheadBytes = 4096;

struct Rewrite {
  RunContext* ctx = nullptr;
  SortEntry* entries = nullptr;
  uint32_t count = 0;
  uint32_t record_size = 0;
  HostFile bbs, tmp, rmv;
  HostFile bbs_twin;           // USER.BBS once more, for the helper's reads
  uint64_t tmp_unflushed = 0;  // bytes written since the last flush asked for
  uint64_t rmv_start = 0;      // length of USER.RMV before this run
  bool rmv_appended = false;
  bool journaled = false;      // the archive entry of the journal is written
  HostError failure;           // of a failed append or journal write
  UserListing listing;
  uint64_t tmp_offset = 0;
  bool tmp_failed = false;     // a write to USER.TMP failed: write no more
  // Buffers.
  HostArray<uint8_t> chunk;    // chunk_records records in sorted order
  uint32_t chunk_records = 0;
  uint8_t* windows_buffer = nullptr;  // two windows of window_records records; the run's scratch
  size_t window_bytes = 0;
  uint32_t window_records = 0;
  uint32_t windows = 0;             // windows of USER.BBS
  HostArray<uint32_t> window_start; // per window: where its positions begin in order
  HostArray<uint32_t> order;        // a chunk's positions grouped by window
  HostArray<ReadPiece> pieces;      // a chunk's reads, one per record
  uint64_t rmv_bytes = 0;           // bytes this run appended
  uint64_t rmv_flushed = 0;         // of them, those whose write-back is begun
  uint16_t kept = 0;                // users written to USER.TMP so far
  uint16_t archived = 0;            // users archived so far
};

// Stops the rewrite with the old user file in force: the archive goes back
// to its former length and the new user file is emptied, so that every user
// is in USER.BBS and nowhere else. The journal goes once that is durable.
ExitCode abandon(Rewrite& rw, ExitCode code) {
  (void)rw.ctx->host.flush_behind_end(&rw.ctx->new_file_flush);  // the file goes back to empty anyway
  rw.ctx->events->old_file_in_force();
  rw.listing.finish();
  bool undone = true;
  if (rw.rmv_appended) undone = !rw.ctx->writer->truncate(&rw.rmv, rw.rmv_start) && !rw.ctx->writer->sync(&rw.rmv);
  // USER.TMP goes once the run is over (remove_unused_new_file); a USER.TMP
  // left behind is never rotated in: the next run removes it first.
  if (undone) remove_archive_created(*rw.ctx);
  end_rollback(*rw.ctx, undone);
  return code;
}

// Reads the records of entries [first, first + n) into rw.chunk, one read
// per record. Returns how many leading records were read whole.
uint32_t gather_each(Rewrite& rw, uint32_t first, uint32_t n) {
  const uint32_t rs = rw.record_size;
  for (uint32_t pos = 0; pos < n; ++pos) {
    const uint64_t offset = static_cast<uint64_t>(rw.entries[first + pos].record_no) * rs;
    rw.pieces[pos] = ReadPiece{rw.chunk.data + static_cast<size_t>(pos) * rs, rs, offset};
  }
  return static_cast<uint32_t>(host_read_pieces(rw.ctx->host, &rw.bbs, rw.pieces.data, n, &rw.bbs_twin));
}

// Windows [from, to) of a chunk's gathering, read into a window buffer of
// their own.
struct WindowRun {
  Rewrite* rw;
  uint32_t first;  // the chunk's first entry
  uint32_t from, to;
  uint8_t* window;
  uint32_t whole;  // first position not read whole, or the chunk's size
};

void gather_windows(WindowRun* run) {
  Rewrite& rw = *run->rw;
  const uint32_t rs = rw.record_size;
  const uint32_t per_window = rw.window_records;
  for (uint32_t w = run->from; w < run->to; ++w) {
    const uint32_t from = rw.window_start[w];
    const uint32_t to = rw.window_start[w + 1];
    if (from == to) continue;
    const uint32_t base = w * per_window;
    const uint32_t in_window = std::min(per_window, rw.count - base);
    size_t got = 0;
    if (rw.ctx->host.read_at(&rw.bbs, run->window, static_cast<size_t>(in_window) * rs, static_cast<uint64_t>(base) * rs,
                     &got)) {
      got = 0;
    }
    for (uint32_t k = from; k < to; ++k) {
      const uint32_t pos = rw.order[k];
      const size_t start = static_cast<size_t>(rw.entries[run->first + pos].record_no - base) * rs;
      if (got < start + rs) {
        run->whole = std::min(run->whole, pos);
      } else {
        std::memcpy(rw.chunk.data + static_cast<size_t>(pos) * rs, run->window + start, rs);
      }
    }
  }
}

void gather_windows_of(void* run) { gather_windows(static_cast<WindowRun*>(run)); }

// The same, reading each window of USER.BBS that holds any of the records
// once and copying the records out of it. rw.order holds the positions
// grouped by window, rw.window_start where each window's group begins.
// The windows are shared out in two runs of about as many records each,
// the first run's windows before the second's, read side by side.
uint32_t gather_by_window(Rewrite& rw, uint32_t first, uint32_t n) {
  uint32_t split = 0;
  while (split < rw.windows && rw.window_start[split + 1] <= n / 2) ++split;
  WindowRun low{&rw, first, 0, split, rw.windows_buffer, n};
  WindowRun high{&rw, first, split, rw.windows, rw.windows_buffer + rw.window_bytes, n};
  rw.ctx->host.share_work(gather_windows_of, &low, &high);
  return std::min(low.whole, high.whole);
}

uint32_t gather(Rewrite& rw, uint32_t first, uint32_t n) {
  const uint32_t per_window = rw.window_records;
  uint32_t* start = rw.window_start.data;
  std::fill(start, start + rw.windows + 1, 0u);
  for (uint32_t pos = 0; pos < n; ++pos) ++start[rw.entries[first + pos].record_no / per_window + 1];
  uint64_t touched = 0;
  for (uint32_t w = 0; w < rw.windows; ++w) touched += start[w + 1] != 0;
  const uint64_t by_window = touched * per_window * rw.record_size;
  const uint64_t by_record = static_cast<uint64_t>(n) * (rw.record_size + kReadOverheadBytes);
  if (by_window >= by_record) return gather_each(rw, first, n);
  // Counts to starts, then each position into its window's group; the
  // filling moves every start to the next one's, so shift them back after.
  for (uint32_t w = 0; w < rw.windows; ++w) start[w + 1] += start[w];
  for (uint32_t pos = 0; pos < n; ++pos) rw.order[start[rw.entries[first + pos].record_no / per_window]++] = pos;
  for (uint32_t w = rw.windows; w > 0; --w) start[w] = start[w - 1];
  start[0] = 0;
  return gather_by_window(rw, first, n);
}

void report_protected(RunEvents& events, const SortEntry& entry, const uint8_t* record, const ArchiveDecision& d) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  Protections held;
  held.balance = d.balance_protected;
  held.balance_hundredths = static_cast<uint16_t>(user_netmail_credit(record) - user_netmail_debit(record));
  held.permanent = d.permanent;
  held.keys = d.keys_protected;
  held.key_bits = user_keys(record);
  events.archiving_suppressed(entry.record_no, name.text, held);
}

// What became of a chunk's records.
enum class Settle : uint8_t {
  Done,           // archived or kept, every one
  ArchiveFailed,  // an append to USER.RMV failed
  JournalFailed,  // the journal's first entry could not be written
};

// Appends an archived user's record to USER.RMV, the journal's first
// entry before the first one.
Settle archive_record(Rewrite& rw, const uint8_t* record) {
  if (!rw.journaled) {
    // Whatever befalls the run from here on, the next one must know how
    // far to cut the archive back.
    if ((rw.failure = rw.ctx->writer->journal(*rw.ctx, JournalStage::Archive))) return Settle::JournalFailed;
    rw.journaled = true;
  }
  rw.rmv_appended = true;
  if ((rw.failure = rw.ctx->writer->append(&rw.rmv, record, rw.record_size))) return Settle::ArchiveFailed;
  rw.rmv_bytes += rw.record_size;
  return Settle::Done;
}

// Begins the write-back of the chunk's appends to USER.RMV, so that the
// sync at the end waits only for the last of them.
void start_archive_writeback(Rewrite& rw) {
  rw.ctx->writer->start_writeback(&rw.rmv, rw.rmv_start + rw.rmv_flushed, rw.rmv_bytes - rw.rmv_flushed);
  rw.rmv_flushed = rw.rmv_bytes;
}

// Writes the kept records at the head of the chunk to USER.TMP, a piece of
// flush_bytes at a time: each piece's write-back begins at once, and a
// flush behind the writer is asked for as soon as a piece is written, so
// that the device starts on the chunk while the rest of it is copied.
void write_kept(Rewrite& rw, uint32_t kept, bool last) {
  if (kept == 0 || rw.tmp_failed) return;
  // The length check of the new file stands in for checking here. But a
  // later write at its offset would fill the file up to the right length
  // around a missing stretch, so after a failure nothing more is written
  // and the file stays short.
  const size_t bytes = static_cast<size_t>(kept) * rw.record_size;
  const uint64_t flush_bytes = std::max<uint64_t>(rw.ctx->buffers.flush_bytes, 1);
  for (size_t at = 0; at < bytes && !rw.tmp_failed; ) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(flush_bytes, bytes - at));
    rw.tmp_failed = static_cast<bool>(rw.ctx->host.write_at(&rw.tmp, rw.chunk.data + at, piece, rw.tmp_offset + at));
    if (!rw.tmp_failed) rw.ctx->host.start_writeback(&rw.tmp, rw.tmp_offset + at, piece);
    at += piece;
    rw.tmp_unflushed += piece;
    // After the last piece the sync before the rotation comes at once.
    if (rw.tmp_unflushed >= flush_bytes && !(last && at == bytes)) {
      rw.ctx->host.flush_behind(&rw.ctx->new_file_flush);
      rw.tmp_unflushed = 0;
    }
  }
  rw.tmp_offset += bytes;
}

// Handles the records gathered for entries [first, first + n): archives or
// keeps each, then writes the kept ones to USER.TMP.
Settle settle_chunk(Rewrite& rw, uint32_t first, uint32_t n, bool last) {
  RunContext& ctx = *rw.ctx;
  const uint32_t rs = rw.record_size;
  uint32_t kept = 0;
  for (uint32_t pos = 0; pos < n; ++pos) {
    SortEntry& entry = rw.entries[first + pos];
    uint8_t* record = rw.chunk.data + static_cast<size_t>(pos) * rs;
    const ArchiveDecision d = judge_user(ctx.settings, record, entry.days_away);
    if (d.archived()) {
      stamp_city(record, ctx.archive_stamp);
      const Settle settled = archive_record(rw, record);
      if (settled != Settle::Done) return settled;
      entry.sort_key = 0;
      entry.archived = 1;
      ++rw.archived;
      continue;
    }
    if (d.candidate) report_protected(*ctx.events, entry, record, d);
    rw.listing.line(rw.kept, record);
    if (kept != pos) std::memcpy(rw.chunk.data + static_cast<size_t>(kept) * rs, record, rs);
    ++kept;
    ++rw.kept;
  }
  if (rw.rmv_appended) start_archive_writeback(rw);
  write_kept(rw, kept, last);
  return Settle::Done;
}

bool allocate_buffers(Rewrite& rw) {
  const uint32_t rs = rw.record_size;
  const RewriteBuffers& sizes = rw.ctx->buffers;
  rw.chunk_records = static_cast<uint32_t>(std::clamp<uint64_t>(sizes.chunk_bytes / rs, 1, std::max(rw.count, 1u)));
  rw.window_records = static_cast<uint32_t>(std::clamp<uint64_t>(sizes.window_bytes / rs, 1, std::max(rw.count, 1u)));
  rw.windows = (rw.count + rw.window_records - 1) / rw.window_records;
  rw.chunk = HostArray<uint8_t>(rw.ctx->host, static_cast<size_t>(rw.chunk_records) * rs);
  rw.window_bytes = static_cast<size_t>(rw.window_records) * rs;
  rw.windows_buffer = run_scratch(*rw.ctx, 2 * rw.window_bytes);
  rw.window_start = HostArray<uint32_t>(rw.ctx->host, rw.windows + 1);
  rw.order = HostArray<uint32_t>(rw.ctx->host, rw.chunk_records);
  rw.pieces = HostArray<ReadPiece>(rw.ctx->host, rw.chunk_records);
  return rw.chunk && rw.windows_buffer != nullptr && rw.window_start && rw.order && rw.pieces;
}

// Opens the three files; Ok, or the failure reported.
ExitCode open_files(Rewrite& rw) {
  RunContext& ctx = *rw.ctx;
  const std::string tmp_path = user_file(ctx, "USER.TMP");
  const std::string rmv_path = user_file(ctx, "USER.RMV");
  if (ctx.host.open(user_file(ctx, "USER.BBS").c_str(), OpenMode::ReadNoLink, &rw.bbs)) {
    ctx.events->user_file_unreadable_in_rewrite();
    return abandon(rw, ExitCode::UserFileUnreadable);
  }
  ctx.host.open_twin(&rw.bbs, &rw.bbs_twin);
  HostError err = ctx.host.open(tmp_path.c_str(), OpenMode::CreateExclusive, &rw.tmp);
  FileId tmp;
  if (!err) {
    (void)ctx.host.set_owner(&rw.tmp, ctx.journal.entry.bbs);  // not running as root, it is the run's own
    err = ctx.host.file_id(&rw.tmp, &tmp);
  }
  if (!err) ctx.journal.note_new_file(tmp);
  if (!err) ctx.host.flush_behind_start(&ctx.new_file_flush, &rw.tmp);
  if (err) {
    ctx.events->new_file_unopenable(tmp_path, err);
    return ExitCode::NewFileFailed;
  }
  if (HostError failed = ctx.writer->open_archive(ctx, rmv_path, &rw.rmv, &rw.rmv_start)) {
    ctx.events->archive_unopenable(rmv_path, failed);
    return ExitCode::ArchiveFailed;
  }
  if (rw.rmv_start % rw.record_size != 0) {
    ctx.events->archive_not_whole(rmv_path, rw.record_size, rw.rmv_start);
    ctx.events->old_file_in_force();
    return ExitCode::ArchiveFailed;
  }
  // What proves later that the archive still ends where this run began.
  if (HostError failed = ctx.writer->note_archive_end(ctx, rmv_path, rw.rmv_start, rw.record_size)) {
    ctx.events->archive_unopenable(rmv_path, failed);
    return ExitCode::ArchiveFailed;
  }
  return ExitCode::Ok;
}

// Gathers and settles every chunk; Ok, or the failure (or the signal that
// stopped it) reported and undone.
StepOutcome settle_all(Rewrite& rw) {
  RunContext& ctx = *rw.ctx;
  for (uint32_t first = 0; first < rw.count; first += rw.chunk_records) {
    const uint32_t n = std::min(rw.chunk_records, rw.count - first);
    if (const int signal_number = ctx.host.signal_caught()) {
      ctx.events->interrupted();
      return {abandon(rw, ExitCode::Ok), signal_number};
    }
    const uint32_t whole = gather(rw, first, n);
    const Settle settled = settle_chunk(rw, first, whole, first + n == rw.count);
    if (settled == Settle::JournalFailed) {
      ctx.events->journal_unwritable(user_file(ctx, kJournalName), rw.failure);
      return {abandon(rw, ExitCode::ArchiveFailed)};
    }
    if (settled == Settle::ArchiveFailed) {
      ctx.events->archive_unwritable(user_file(ctx, "USER.RMV"), rw.failure);
      return {abandon(rw, ExitCode::ArchiveFailed)};
    }
    if (whole < n) {
      ctx.events->user_file_unreadable_in_rewrite();
      return {abandon(rw, ExitCode::UserFileUnreadable)};
    }
  }
  return {};
}

}  // namespace

namespace {

Rewritten rewritten(const Rewrite& rw, StepOutcome outcome) { return {outcome.code, outcome.signal, rw.kept, rw.archived}; }

}  // namespace

Rewritten rewrite_user_file(RunContext& ctx, SortEntry* entries) {
  Rewrite rw;
  rw.ctx = &ctx;
  rw.entries = entries;
  rw.count = ctx.counters.record_count;
  rw.record_size = ctx.counters.record_size;
  if (const ExitCode opened = open_files(rw); opened != ExitCode::Ok) return rewritten(rw, opened);
  if (ctx.settings.print_listing) rw.listing.open(ctx);
  if (!allocate_buffers(rw)) {
    rw.listing.abandon();
    return rewritten(rw, ExitCode::NoMemoryOrFormat);
  }
  ctx.events->rewrite_started();
  if (const StepOutcome settled = settle_all(rw); settled.code != ExitCode::Ok || settled.signal != 0) {
    return rewritten(rw, settled);
  }
  rw.listing.finish();
  if (rw.rmv_appended && ctx.writer->sync(&rw.rmv)) {
    ctx.events->archive_unsynced();
    return rewritten(rw, abandon(rw, ExitCode::ArchiveFailed));
  }
  ctx.events->rewrite_done(ctx.counters.records_read, rw.kept, rw.archived);
  return rewritten(rw, ExitCode::Ok);
}
