// The length check of the new user file and the rotation of the files.
#ifndef DRAVELOK_ENGINE_ROTATE_H_
#define DRAVELOK_ENGINE_ROTATE_H_

#include "board/exit_code.h"
#include "board/run_context.h"

/// Flushes USER.TMP and checks that it holds rewritten_count whole records;
/// outside test mode then rotates USER.BBS -> USER.BAK and USER.TMP ->
/// USER.BBS under the journal. Returns Ok when the new file is in force (or,
/// in test mode, accepted); WrongLength when its length is wrong (the old
/// file stays in force); RenameFailed when a rename failed (the old file is
/// put back in force where that is possible); ChangedMeanwhile when USER.BBS
/// was written since the scan; ArchiveFailed when the journal could not be
/// written. A signal caught before the rotation stops it the same way and
/// is left in ctx.interrupted_signal.
ExitCode check_and_rotate(RunContext& ctx);

#endif  // DRAVELOK_ENGINE_ROTATE_H_
