// The length check of the new user file and the rotation of the files.
#ifndef DRAVELOK_ENGINE_ROTATE_H_
#define DRAVELOK_ENGINE_ROTATE_H_

#include <cstdint>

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
/// is told in the outcome (Ok and the signal).
StepOutcome check_and_rotate(RunContext& ctx);

/// A run that did not go through removes the USER.TMP it created, once the
/// old USER.BBS is in force again; never while USER.BBS is not the file the
/// scan read (a rotation the journal keeps may need the new file). `noted`:
/// the journal's entry, USER.BBS as scanned and USER.TMP as created.
void remove_unused_new_file(Host& host, const UserDir& dir, const JournalEntry& noted);

/// The size of the USER.TMP this run wrote (`written`, as the journal noted
/// it; inode 0: none), when the name still holds it.
bool new_file_size(Host& host, const UserDir& dir, const FileId& written, uint64_t* size);

/// Whether USER.BBS is still, or again, the file the scan read (`scanned`):
/// the old user file in force. A rotation that a rename broke off without
/// putting it back leaves the new one for the journal to put in force.
bool old_file_in_force(Host& host, const UserDir& dir, const FileId& scanned);

#endif  // DRAVELOK_ENGINE_ROTATE_H_
