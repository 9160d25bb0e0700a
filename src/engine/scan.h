// The first pass over the user file: record size, record count and the
// sort array of one entry per user.
#ifndef DRAVELOK_ENGINE_SCAN_H_
#define DRAVELOK_ENGINE_SCAN_H_

#include <cstdint>

#include "board/run_context.h"
#include "board/sort_entry.h"
#include "platform/host/host.h"

/// The sort key of a record (sort_key_of), counting the days from the record.
int32_t compute_sort_key(Host& host, const uint8_t* record);

/// What the scan found.
struct UserFileScan {
  HostArray<SortEntry> entries;  // one per record; null when the scan failed
  FileId bbs;                    // USER.BBS as it was opened
  FileId dir;                    // the user directory
};

/// Opens USER.BBS in the user directory for the scan, as a regular file
/// and never through a link; false (reported as the scan reports it) when
/// it cannot be.
bool open_user_file(const RunContext& ctx, HostFile* file);

/// Reads USER.BBS, opened by open_user_file, into the sort array, printing
/// why when it fails. Sets record_size, record_count and records_read of
/// ctx.counters.
UserFileScan scan_user_file(RunContext& ctx, HostFile* file);

#endif  // DRAVELOK_ENGINE_SCAN_H_
