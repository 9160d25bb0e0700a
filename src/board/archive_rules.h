// Who is archived: the limits of the command line and the protections.
#ifndef DRAVELOK_BOARD_ARCHIVE_RULES_H_
#define DRAVELOK_BOARD_ARCHIVE_RULES_H_

#include <cstdint>

#include "board/options.h"

/// What the archive rules say of one user.
struct ArchiveDecision {
  bool candidate;          // beyond the one-timer or his level's limit
  bool by_one_timer;       // a candidate by the one-timer limit (else by his level's)
  int16_t limit;           // the limit he is beyond, in days; 0 for no candidate
  bool balance_protected;  // netmail balance not zero and /A not given
  bool permanent;          // permanent status
  bool keys_protected;     // holds a key that /K did not allow

  bool is_protected() const { return balance_protected || permanent || keys_protected; }
  bool archived() const { return candidate && !is_protected(); }
};

/// Applies the one-timer and privilege rules and the protections of
/// `settings` to a record (at least 210 bytes) whose user has been away
/// `days` days.
ArchiveDecision judge_user(const RunSettings& settings, const uint8_t* record, int16_t days);

/// Writes city bytes 36-55 with blanks for NULs and the archive stamp
/// (16 bytes with its NUL) from byte 56 on.
void stamp_city(uint8_t* record, const char* stamp);

#endif  // DRAVELOK_BOARD_ARCHIVE_RULES_H_
