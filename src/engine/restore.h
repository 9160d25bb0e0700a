// Bringing archived users back: out of USER.RMV, onto the end of USER.BBS.
#ifndef DRAVELOK_ENGINE_RESTORE_H_
#define DRAVELOK_ENGINE_RESTORE_H_

#include <cstdint>
#include <string>
#include <vector>

struct RestoreRequest {
  std::vector<std::string> names;    // whole names, as the terminal typed them
  std::vector<uint32_t> positions;   // records of USER.RMV, counted from 0
  bool dry_run = false;
  bool keep_date = false;
};

/// Moves the users asked for from USER.RMV in the user directory back to
/// the end of USER.BBS, all or nothing: USER.BBS is extended in place and
/// synced, then USER.RMV is replaced by USER.RMN, which holds every other
/// archived record; every copy of a user (equal outside bytes 36 to 71)
/// leaves USER.RMV, one comes back. The record loses its stamp and, unless
/// keep_date, gets today as its last call; a lastread pointer that a user
/// in USER.BBS holds is changed to the lowest one above 0 that nobody holds;
/// its slots are zeroed in every message area of AREA.DAT. Runs inside
/// run_on_board (lock, journal). Returns 0; 2 refused (no such user, or
/// two different users of a name, or too many users) with nothing changed;
/// 5 USER.BBS or 7 USER.RMV unreadable or unwritable, nothing changed;
/// 9 restored, but a message area failed; 10 USER.BBS changed meanwhile.
int restore_users(const RestoreRequest& request);

/// The whole of dravelok-restore after its command line: the user
/// directory `dir` (a Linux path; "" for the current one) set up, then
/// restore_users inside run_on_board. Returns the exit code.
int run_restore(const std::string& dir, const RestoreRequest& request);

#endif  // DRAVELOK_ENGINE_RESTORE_H_
