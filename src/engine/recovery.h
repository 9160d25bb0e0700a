// Finishing or undoing a run that a journal shows was interrupted.
#ifndef DRAVELOK_ENGINE_RECOVERY_H_
#define DRAVELOK_ENGINE_RECOVERY_H_

#include "board/exit_code.h"
#include "board/journal_entry.h"
#include "board/run_context.h"
#include "platform/host.h"

#include <string>

/// Cuts USER.RMV back to the length `entry` recorded, provided it is still
/// the file recorded. Returns no error (also when there was nothing to cut) or the
/// error; *cut tells whether records were removed.
HostError cut_back_archive(const RunContext& ctx, const JournalEntry& entry, bool* cut);

/// Cuts a user file back to `length` bytes and makes that durable.
HostError cut_back_user_file(Host& host, const std::string& dos_name, uint64_t length);

/// Looks for the journal of an interrupted run in the user directory and,
/// when one is found, brings the files to where that run would have left
/// them (before the rotation: as before it; from the rotation on: rotated,
/// with the lastread pass redone), printing one line per step. Each step is
/// recognised from the files' state, so a recovery that is itself
/// interrupted is simply done again. A restore whose users it leaves in
/// USER.BBS is noted in ctx (restore_finished, restored_from/to).
/// Returns Ok (no journal, or recovered); LastreadFailed (recovered, but a
/// lastread area failed); Refused (nothing changed: the journal is foreign,
/// the files are not the ones it recorded, a step failed, or test mode
/// found a journal).
ExitCode recover_interrupted_run(RunContext& ctx);

#endif  // DRAVELOK_ENGINE_RECOVERY_H_
