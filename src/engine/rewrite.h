// The second pass: archive or keep every user, in sorted order.
#ifndef DRAVELOK_ENGINE_REWRITE_H_
#define DRAVELOK_ENGINE_REWRITE_H_

#include <cstdint>

#include "engine/scan.h"

/// What the archive rules say of one user.
struct ArchiveDecision {
  bool candidate;          // beyond the one-timer or his level's limit
  bool balance_protected;  // netmail balance not zero and /A not given
  bool permanent;          // permanent status
  bool keys_protected;     // holds a key that /K did not allow
};

/// Applies the one-timer and privilege rules and the protections of
/// run_settings to a record (at least 210 bytes) whose user has been away
/// `days` days.
ArchiveDecision judge_user(const uint8_t* record, int16_t days);

/// Writes city bytes 36-70 with blanks for NULs and the archive stamp
/// from byte 56 on.
void stamp_city(uint8_t* record);

/// Sizes of the rewrite's two buffers, in bytes (each holds at least one
/// record). Tests shrink them to exercise many chunks and windows.
struct RewriteBuffers {
  uint64_t chunk_bytes;
  uint64_t window_bytes;
};
/// Sets the sizes for later rewrites; null restores the defaults.
void set_rewrite_buffers(const RewriteBuffers* buffers);

/// Reads every record of USER.BBS in the order of `entries`, appends
/// archived users to USER.RMV (not in test mode), writes kept users to
/// USER.TMP and the listing, and marks archived entries (sort_key 0).
/// Returns 0, or the exit code: 5 USER.BBS unreadable, 6 USER.TMP cannot
/// be created, 7 USER.RMV cannot be opened or written, 8 out of memory.
/// After 5 and 7 USER.RMV is back at its former length and USER.TMP empty.
int rewrite_user_file(SortEntry* entries);

#endif  // DRAVELOK_ENGINE_REWRITE_H_
