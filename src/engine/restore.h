// Bringing archived users back: out of USER.RMV, onto the end of USER.BBS.
#ifndef DRAVELOK_ENGINE_RESTORE_H_
#define DRAVELOK_ENGINE_RESTORE_H_

#include "board/exit_code.h"
#include "board/run_context.h"
#include "engine/restore_plan.h"
#include "lastread/area_walk.h"

/// Moves the users asked for from USER.RMV in the user directory back to
/// the end of USER.BBS, all or nothing: USER.BBS is extended in place and
/// synced, then USER.RMV is replaced by USER.RMN, which holds every other
/// archived record; every copy of a user (equal outside bytes 36 to 71)
/// leaves USER.RMV, one comes back. The record loses its stamp and, unless
/// keep_date, gets today as its last call; a lastread pointer that a user
/// in USER.BBS holds is changed to the lowest one above 0 that nobody holds;
/// its slots are zeroed in every message area of AREA.DAT. Runs inside the
/// board's frame (lock, journal). A run whose recovery finished an
/// interrupted restore only says who that one brought back, and returns
/// Ok. Returns Ok; Refused (no such user, two different users of a name,
/// a position that does not hold the name given with it, a name USER.BBS
/// holds unless duplicates are allowed, or too many users) with nothing
/// changed;
/// UserFileUnreadable or ArchiveFailed: USER.BBS or USER.RMV unreadable or
/// unwritable, nothing changed (or, when the journal had to stay, changed
/// back by the next run); LastreadFailed: restored, but a message area
/// failed; ChangedMeanwhile: USER.BBS changed meanwhile, nothing changed.
/// `read`: AREA.DAT as already read for this run, or null to read it here.
/// Every change goes through ctx.writer: a dry run's holds them back, and
/// the restore tells the same.
ExitCode restore_users(RunContext& ctx, const RestoreRequest& request, const Recovered& recovered,
                       const LastreadPlan* read);

#endif  // DRAVELOK_ENGINE_RESTORE_H_
