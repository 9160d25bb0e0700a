// The run's journal file, DRAVELOK.JNL in the user directory.
//
// The file is created exclusively and only ever appended to; each entry is
// synced (and the file's name with its first entry) before the step it
// protects begins.
#ifndef DRAVELOK_ENGINE_JOURNAL_H_
#define DRAVELOK_ENGINE_JOURNAL_H_

#include "board/journal_entry.h"
#include "board/run_context.h"
#include "platform/host.h"

#include <vector>

/// Appends ctx.journal.entry with the given stage, creating the file first
/// (and syncing the directory) when this run has none. The writer of a real
/// run does it; the steps ask their writer (BoardWriter::journal).
HostError journal_write(RunContext& ctx, JournalStage stage);
/// Removes the journal this run wrote, if any, and syncs the directory.
void journal_discard(RunContext& ctx);
/// Removes the journal of a run whose every step is durable, without
/// waiting for the removal to be. A power cut that brings it back leaves
/// the next run a journal whose work is done: it finds the user files as
/// this run left them and finishes with nothing to change, or finds
/// USER.BBS grown since (a new user, say, given a lastread slot this run
/// freed) and finishes without touching the slots its new users hold. The
/// next journal's first flush of the directory makes the removal durable
/// in passing.
void journal_let_go(RunContext& ctx);
/// Lets the journal go without touching the file: it stays for the next run.
void journal_keep(RunContext& ctx);

/// Replaces the journal found in the user directory (not one this run
/// created) by one holding `entry` alone: written and synced as
/// DRAVELOK.JNT, then renamed over it, so that it never grows and a stop
/// meanwhile leaves the old one.  The writer of a real run does it; the steps
/// ask their writer (BoardWriter::rewrite_journal).
HostError journal_rewrite_found(const RunContext& ctx, const JournalEntry& entry);

/// The CRC-32 of the record of `record_size` bytes that ends at `length`
/// in the named file, what proves later that the file still begins as it
/// did; 0 when `length` is 0.
HostError last_record_crc(Host& host, const std::string& dos_name, uint64_t length, uint32_t record_size, uint32_t* crc);

/// Leaves the message areas that failed after the rotation to the next
/// run: a Lastread entry naming them, and the journal kept. Says so. A run
/// without a journal (its changes held back) leaves nothing.
void leave_areas_for_next_run(RunContext& ctx, std::vector<JournalArea> failed);

/// A USER.RMV that this run created and that its rollback left empty goes
/// again (by its name, and only while the name still holds that file).
void remove_archive_created(RunContext& ctx);

/// The one rule for ending a rollback, the run's and the restore's alike:
/// once the undo is durable the journal goes; when the undo failed the
/// journal stays, and the next run finishes the undo from it.
void end_rollback(RunContext& ctx, bool undone);

#endif  // DRAVELOK_ENGINE_JOURNAL_H_
