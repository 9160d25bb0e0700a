// Finishing or undoing a run that a journal shows was interrupted.
#ifndef DRAVELOK_ENGINE_RECOVERY_H_
#define DRAVELOK_ENGINE_RECOVERY_H_

#include "board/exit_code.h"
#include "board/journal_entry.h"
#include "board/run_context.h"
#include "platform/host/host.h"

#include <string>

/// Cuts USER.RMV back to the length `entry` recorded, provided it is still
/// the file recorded. Returns no error (also when there was nothing to cut)
/// or the error.
HostError cut_back_archive(const RunContext& ctx, const JournalEntry& entry);

/// Cuts a user file back to `length` bytes and makes that durable.
HostError cut_back_user_file(const RunContext& ctx, const std::string& dos_name, uint64_t length);

/// What a recovery did, for the steps after it.
struct Recovered {
  ExitCode code = ExitCode::Ok;
  /// Areas it could not reset stay in the journal: nothing else may be
  /// done until they are.
  bool areas_pending = false;
  /// It finished an interrupted restore, whose users are in USER.BBS: a
  /// restore run does nothing more, since the positions of USER.RMV it was
  /// asked for may hold others now. The records that restore appended, as
  /// bytes [from, to) of USER.BBS (empty when USER.BBS is no longer the file
  /// it appended to).
  bool restore_finished = false;
  uint64_t restored_from = 0;
  uint64_t restored_to = 0;
};

/// Looks for the journal of an interrupted run in the user directory and,
/// when one is found, brings the files to where that run would have left
/// them (before the rotation: as before it; from the rotation on: rotated,
/// with the lastread pass redone), printing one line per step. Each step is
/// recognised from the files' state, so a recovery that is itself
/// interrupted is simply done again. Its code is Ok (no journal, or
/// recovered); LastreadFailed (recovered, but a lastread area failed);
/// Refused (nothing changed: the journal is foreign, the files are not the
/// ones it recorded, a step failed, or test mode found a journal).
Recovered recover_interrupted_run(RunContext& ctx);

#endif  // DRAVELOK_ENGINE_RECOVERY_H_
