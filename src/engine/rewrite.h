// The second pass: archive or keep every user, in sorted order.
#ifndef DRAVELOK_ENGINE_REWRITE_H_
#define DRAVELOK_ENGINE_REWRITE_H_

#include <cstdint>

#include "board/exit_code.h"
#include "board/run_context.h"
#include "board/sort_entry.h"

/// Reads every record of USER.BBS in the order of `entries`, appends
/// archived users to USER.RMV (not in test mode), writes kept users to
/// USER.TMP and the listing, and marks archived entries (sort_key 0),
/// with the buffers of ctx.buffers. The journal's entry must hold USER.BBS
/// as scanned; the rewrite adds USER.TMP, USER.RMV and its length.
/// Its code is Ok, or UserFileUnreadable, NewFileFailed, ArchiveFailed
/// (USER.RMV or the journal) or NoMemoryOrFormat; after a failure USER.RMV
/// is back at its former length and USER.TMP empty. A signal caught
/// meanwhile stops it the same way, with Ok and the signal.
struct Rewritten {
  ExitCode code = ExitCode::Ok;
  int signal = 0;         // the signal that stopped it
  uint16_t kept = 0;      // users written to USER.TMP (so far, where it stopped)
  uint16_t archived = 0;  // users archived (so far)
  StepOutcome outcome() const { return {code, signal}; }
};

/// Reads USER.BBS's record_count records of record_size bytes (the scan's
/// counts in ctx.counters) into USER.TMP and USER.RMV.
Rewritten rewrite_user_file(RunContext& ctx, SortEntry* entries);

#endif  // DRAVELOK_ENGINE_REWRITE_H_
