// The first pass over the user file: record size, record count and the
// sort array of one entry per user.
#ifndef DRAVELOK_ENGINE_SCAN_H_
#define DRAVELOK_ENGINE_SCAN_H_

#include <cstdint>

#include "board/exit_code.h"
#include "board/run_context.h"
#include "board/sort_entry.h"
#include "platform/host/host.h"

/// The sort key of a record (sort_key_of), counting the days from the record.
int32_t compute_sort_key(Host& host, const uint8_t* record);

/// What the scan found: Ok with the sort array, or UserFileUnreadable
/// (reported) with none. The counts are what it learnt before it stopped.
struct UserFileScan {
  ExitCode code = ExitCode::UserFileUnreadable;
  HostArray<SortEntry> entries;  // one per record; null unless Ok
  FileId bbs;                    // USER.BBS as it was opened
  FileId dir;                    // the user directory
  uint16_t record_size = 0;      // bytes per record, from record 0's length code
  uint16_t record_count = 0;     // whole records the file's size holds
  uint16_t records_read = 0;     // records read whole
};

/// Opens USER.BBS in the user directory for the scan, as a regular file
/// and never through a link; Ok, or UserFileUnreadable (reported as the
/// scan reports it) when it cannot be.
ExitCode open_user_file(Host& host, RunEvents& events, const UserDir& dir, HostFile* file);

/// What the scan works with besides the open file: the run's tools, its
/// day and the buffer the records are read into.
struct ScanTools {
  Host& host;
  RunEvents& events;
  UserDir dir;
  int32_t today;           // the day the users' days away count from
  const char* stamp_date;  // the archive stamp's date, told as the scan starts
  RunScratch& scratch;     // the run's, shared with the sort and the rewrite
};

/// The run's scan tools.
inline ScanTools scan_tools_of(RunContext& ctx) {
  return ScanTools{ctx.host, *ctx.events, user_dir_of(ctx), ctx.today, archive_stamp_date(ctx), ctx.scratch};
}

/// Reads USER.BBS, opened by open_user_file, into the sort array, telling
/// why when it fails.
UserFileScan scan_user_file(const ScanTools& tools, HostFile* file);

#endif  // DRAVELOK_ENGINE_SCAN_H_
