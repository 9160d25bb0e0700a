// Finishing or undoing a run that a journal shows was interrupted.
#ifndef DRAVELOK_ENGINE_RECOVERY_H_
#define DRAVELOK_ENGINE_RECOVERY_H_

#include "engine/journal.h"

/// Cuts USER.RMV back to the length `entry` recorded, provided it is still
/// the file recorded. Returns 0 (also when there was nothing to cut) or an
/// errno value; *cut tells whether records were removed.
int cut_back_archive(const JournalEntry& entry, bool* cut);

/// Looks for the journal of an interrupted run in the user directory and,
/// when one is found, brings the files to where that run would have left
/// them (before the rotation: as before it; from the rotation on: rotated,
/// with the lastread pass redone), printing one line per step. Each step is
/// recognised from the files' state, so a recovery that is itself
/// interrupted is simply done again.
/// Returns 0 (no journal, or recovered); 9 (recovered, but a lastread area
/// failed); 2 (nothing changed: the journal is foreign, the files are not
/// the ones it recorded, a step failed, or test mode found a journal).
int recover_interrupted_run();

#endif  // DRAVELOK_ENGINE_RECOVERY_H_
