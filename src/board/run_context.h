// Everything one run works with: its command line, its counters, the
// archive stamp, its journal and its buffers. `main` (or the restore's)
// makes one and hands it down; nothing of a run lives anywhere else.
#ifndef DRAVELOK_BOARD_RUN_CONTEXT_H_
#define DRAVELOK_BOARD_RUN_CONTEXT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/board_writer.h"
#include "board/journal_entry.h"
#include "board/options.h"
#include "board/run_events.h"
#include "platform/host/host.h"
#include "userfile/user_files.h"

/// The counters of one run. All are unsigned so that counts up to 65535
/// never wrap to negative values.
struct RunCounters {
  uint16_t record_size = 0;      // bytes per user record
  uint16_t record_count = 0;     // records in USER.BBS; entries of the sort array
  uint16_t records_read = 0;     // records the scan read whole
  uint16_t rewritten_count = 0;  // records written to USER.TMP
  uint16_t archived_count = 0;   // users archived
};

/// Sizes of the rewrite's two buffers, in bytes (each holds at least one
/// record), and how much of the new user file is written at a time, a
/// flush behind the writer asked for after each piece. Tests shrink them to
/// exercise many chunks, windows and flushes.
struct RewriteBuffers {
  uint64_t chunk_bytes;
  uint64_t window_bytes;
  uint64_t flush_bytes = 1u << 20;
};
// A 15.7 MB user file of small records is read once per chunk: a chunk of
// 8 MiB reads it twice. Its windows are read two at a time, side by side:
// two windows of 1 MiB take as much as the scan's two buffers, so the
// run's scratch buffer serves both, and the run stays well under 16 MB.
constexpr RewriteBuffers kDefaultRewriteBuffers{8u << 20, 1u << 20};

/// The journal this run writes: the entry it will write next, and the file
/// once created. A run fills the entry in this order, as it learns its
/// parts; each entry the journal writes holds what was noted before it:
///   note_scan           the board and USER.BBS as scanned
///   note_new_file       the rewrite: USER.TMP as created
///   note_archive        the rewrite: USER.RMV as found, and where this
///                       run's users begin in it
///   note_archive_check  the rewrite: the check of USER.RMV's last record
///                       (the Archive entry, before the first append)
///   note_archived       the rewrite's end: how many users it archived
///   note_lastread       before the rotation: the pass's pointers and files
///   note_new_file_synced USER.TMP as synced, its final size and time
///                       (the Rotate entry)
///   note_areas_left     the areas the pass leaves to the next run (the
///                       Lastread entry)
/// A restore notes its entry whole (note_restore, the Restore entry), then
/// USER.RMN as written (note_remaining, the RestoreRename entry).
struct RunJournal {
  JournalEntry entry;
  HostFile file;
  uint64_t length = 0;
  bool exists = false;  // this run created the file and has not let it go

  void note_scan(const FileId& dir, const FileId& bbs, uint32_t record_size, bool reset_all,
                 const char* stamp);
  void note_new_file(const FileId& tmp) { entry.tmp = tmp; }
  /// `rmv` with inode 0: no archive noted (none to cut back).
  void note_archive(const FileId& rmv, uint64_t rmv_length) {
    entry.rmv = rmv;
    entry.rmv_length = rmv_length;
  }
  void note_archive_check(uint32_t crc) { entry.rmv_before_crc = crc; }
  void note_archived(uint32_t users) { entry.appended = users; }
  void note_lastread(std::vector<uint64_t> pointers, std::vector<JournalArea> areas) {
    entry.pointers = std::move(pointers);
    entry.areas = std::move(areas);
  }
  void note_new_file_synced(const FileId& tmp) { entry.tmp = tmp; }
  void note_remaining(const FileId& rmn) { entry.tmp = rmn; }
  void note_areas_left(std::vector<JournalArea> areas) { entry.areas = std::move(areas); }
  /// A restore: the board, USER.BBS before and after the users come back
  /// (`bbs_length`) with the check of its last record, USER.RMV they leave,
  /// and the pass's pointers and files.
  void note_restore(const FileId& dir, const FileId& bbs, uint64_t bbs_length, uint32_t bbs_crc, const FileId& rmv,
                    uint32_t record_size, uint32_t users, std::vector<uint64_t> pointers,
                    std::vector<JournalArea> areas);
};

/// A buffer kept for the steps that follow one another to share, grown as
/// one needs more (see run_scratch).
struct RunScratch {
  HostArray<uint8_t> buffer;
  size_t bytes = 0;
};

/// " RMV: dd Mon yy" and its terminating zero.
constexpr size_t kArchiveStampSize = 16;
/// Where the date begins in the stamp.
constexpr size_t kStampDateAt = 6;

struct RunContext {
  explicit RunContext(Host& h) : host(h) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;
  /// The system the run works on.
  Host& host;
  /// Where the steps tell what happened; the presenter above them speaks.
  /// Set for the program's run by a RunSpeaking, which clears it again.
  RunEvents* events = nullptr;
  /// A caller's listener, which hears the run's events on their way to
  /// its presenter (none for the programs themselves).
  RunListener* listener = nullptr;
  /// Where the steps change the board's files: chosen once for the run,
  /// it makes the changes or, for a dry run, holds them back. Set by the
  /// board's frame for its steps by a RunPointer.
  BoardWriter* writer = nullptr;

 private:
  friend void take_settings(RunContext& ctx, RunSettings settings);
  RunSettings settings_;

 public:
  /// What the command line asked for, as the program read it (see
  /// take_settings); fixed from then on: the steps only read it, and what
  /// they decide later goes into their results.
  const RunSettings& settings = settings_;
  FileSpelling spelling;  // how the board spells its user files
  RunCounters counters;
  char archive_stamp[kArchiveStampSize] = {};
  /// The day the run counts days away from, taken once with the stamp: a
  /// run that crosses midnight sorts and judges by one day.
  int32_t today = 0;
  RunJournal journal;
  RewriteBuffers buffers = kDefaultRewriteBuffers;
  /// One buffer the scan reads into, the sort moves entries through and
  /// the rewrite reads windows into: its pages are faulted in once per run
  /// rather than once per step. See run_scratch.
  RunScratch scratch;
  /// USER.TMP flushed behind the rewrite. It goes on after the rewrite,
  /// side by side with the sync before the rotation, and ends after that
  /// sync: a flush that failed leaves the file untrusted.
  FlushBehind new_file_flush;
  /// This run created USER.RMV: should it end empty, it goes again.
  bool rmv_created = false;
  /// The account a run as root takes is said on the console rather than on
  /// standard error: a night keeps standard error to one line.
  bool account_on_console = false;
  /// The listing file as written, under a name of its own beside the /P
  /// name, which it takes only once the run is known to stand (see
  /// settle_listing_file); empty when none waits.
  std::string listing_in_waiting;
};

/// The run's settings, once its program has read them, before the first
/// step; the steps only read them. (A step's test gives its context the
/// settings it tests with the same way.)
inline void take_settings(RunContext& ctx, RunSettings settings) { ctx.settings_ = std::move(settings); }

/// Points one of a run's pointers (its events, its writer) at `to` for as
/// long as it lives, and back at what it pointed to once it goes, however
/// the scope ends.
template <typename T>
class RunPointer {
 public:
  RunPointer(T*& slot, T* to) : slot_(slot), before_(slot) { slot_ = to; }
  ~RunPointer() { slot_ = before_; }
  RunPointer(const RunPointer&) = delete;
  RunPointer& operator=(const RunPointer&) = delete;

 private:
  T*& slot_;
  T* before_;
};

/// While it lives, a program's run tells its events to `presenter`,
/// through the caller's listener where the context has one.
class RunSpeaking {
 public:
  RunSpeaking(RunContext& ctx, RunEvents& presenter)
      : ctx_(ctx), speaking_(ctx.events, ctx.listener != nullptr ? static_cast<RunEvents*>(ctx.listener) : &presenter) {
    if (ctx.listener != nullptr) ctx.listener->pass_on_to(&presenter);
  }
  ~RunSpeaking() {
    if (ctx_.listener != nullptr) ctx_.listener->pass_on_to(nullptr);
  }
  RunSpeaking(const RunSpeaking&) = delete;
  RunSpeaking& operator=(const RunSpeaking&) = delete;

 private:
  RunContext& ctx_;
  const RunPointer<RunEvents> speaking_;
};

/// Where a step finds the user directory's files: the directory as the
/// command line gave it and the way the board spells its USER.BBS. Both
/// outlive the steps it is handed to.
struct UserDir {
  const std::string& path;
  const FileSpelling& spelling;
  /// The DOS name of one of the directory's files ("USER.TMP",
  /// "DRAVELOK.JNL", ...): the directory followed by the name, spelled
  /// the way the board spells its USER.BBS.
  std::string file(const char* name) const { return path + spelled_like_board(spelling, name); }
};

/// The run's user directory.
inline UserDir user_dir_of(const RunContext& ctx) { return UserDir{ctx.settings.user_dir, ctx.spelling}; }

/// The DOS name of one of the run's user directory's files (UserDir::file).
inline std::string user_file(const RunContext& ctx, const char* name) { return user_dir_of(ctx).file(name); }

/// Fills the stamp from today's local date.
void build_archive_stamp(Host& host, char stamp[kArchiveStampSize]);
/// The run's day: its archive stamp and ctx.today, from one look at the clock.
void take_run_day(RunContext& ctx);

/// The run's scratch buffer, at least `bytes` long; what it held before is
/// not kept when it has to grow. Null when memory is short.
uint8_t* run_scratch(Host& host, RunScratch* scratch, size_t bytes);
inline uint8_t* run_scratch(RunContext& ctx, size_t bytes) { return run_scratch(ctx.host, &ctx.scratch, bytes); }

/// The date part of the stamp a run on this day (a day number counted from
/// 1970-01-01) writes: "05 Mar 93".
std::string stamp_date_of_day(int32_t day_number);

/// The date part of the stamp of a day written "YYYY-MM-DD" (1980 to 2079,
/// the years a two-digit stamp names); false for any other text.
bool stamp_date_of_iso(const std::string& text, std::string* out);

/// The date part of the stamp ("05 Mar 93"), as printed in messages.
inline const char* archive_stamp_date(const RunContext& ctx) { return ctx.archive_stamp + kStampDateAt; }

/// The fixed 24-character local-time text of a moment:
/// "Wed Mar 05 14:07:09 1993", the day always two digits.
void local_time_text(Host& host, int64_t when, char out[25]);

#endif  // DRAVELOK_BOARD_RUN_CONTEXT_H_
