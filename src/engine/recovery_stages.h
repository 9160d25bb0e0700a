// The pieces of the recovery of an interrupted run, shared by its files:
// the evidence the files give against the journal (recovery_evidence.cc),
// the stages on the user files (recovery_userfile.cc) and the lastread
// pass done again (recovery_lastread.cc). recover_interrupted_run
// (recovery.cc) puts them in order.
#ifndef DRAVELOK_ENGINE_RECOVERY_STAGES_H_
#define DRAVELOK_ENGINE_RECOVERY_STAGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/exit_code.h"
#include "board/journal_entry.h"
#include "board/run_context.h"
#include "engine/recovery.h"
#include "platform/host/host.h"

namespace recovery {

// The files fit no state the journal allows: nothing is touched. `file`
// is the one that gave it away ("" for the user directory), `why` how.
ExitCode mismatch(const RunContext& ctx, const char* file, const Mismatch& why = {Disagreement::NotRecorded});
/// A step failed: nothing more is done.
ExitCode stopped(const RunContext& ctx, RecoveryStep step);

/// One of the user directory's names as it is now.
struct Name {
  std::string dos;
  FileId id;
  bool exists = false;
};

/// The name's state now, `file` spelled as the board spells it.
Name look(const RunContext& ctx, const char* file);
/// Whether the name holds the file recorded (its identity only).
bool is(const Name& n, const FileId& recorded);
/// The same file, still of the size and time recorded: a rename keeps both,
/// while an inode number freed and given to a new file would not.
bool is_as_left(const Name& n, const FileId& recorded);

// Whether a cut of `cut_dos` to `from` bytes drops only users that
// `other_dos` holds too: what a journal asks to cut must be a double, so
// that a journal's word alone can lose nobody. A torn last record is no
// user. False as well when either file cannot be read whole.
bool cut_drops_only_doubles(const RunContext& ctx, const std::string& cut_dos, uint64_t from, uint64_t to,
                            const std::string& other_dos, uint32_t rs);

// A journal's name held by anything but a regular file: nothing can be
// written there and nothing read from it proves anything.
ExitCode refuse_odd_journal_names(const RunContext& ctx);
/// The entry's numbers against the files (see recovery_evidence.cc): None
/// when they agree; else why, with *file the file that disagrees.
Mismatch numbers_disagree(const RunContext& ctx, const JournalEntry& e, const char** file);
/// What the files prove against the entry whatever its format: None when
/// they agree; else why, with *file the file that disagrees.
Mismatch evidence_disagrees(const RunContext& ctx, const JournalEntry& e, const char** file);
// A journal that the run's own account did not write alone: nothing in it
// can be trusted, whoever may have put it there.
bool journal_is_private(const RunContext& ctx, const std::string& name);
// Reads the journal whole; false when it cannot be one of ours.
bool read_journal(Host& host, const std::string& name, std::vector<uint8_t>* bytes);
// A journal without one good entry: nothing can be known of the run
// that wrote it, so nothing is touched.
ExitCode unreadable_journal(const RunContext& ctx);

// Brings the files to where the journal's run would have left them.
ExitCode settle_stage(RunContext& ctx, const JournalEntry& e, Recovered* out);

// What the lastread pass done again left: areas whose writes failed (kept
// for the next run) and areas whose file is gone (reported, then dropped).
struct Redone {
  std::vector<JournalArea> failed;
  size_t gone = 0;
};

// The lastread pass again, from the journal's own list of files.
bool redo_lastread(RunContext& ctx, const JournalEntry& e, Redone* redone);
// Areas the recovery could not reset stay in the journal, and nothing
// else is done until they are: a later run would need the journal's name.
ExitCode keep_failed_areas(RunContext& ctx, const JournalEntry& e, std::vector<JournalArea> failed, Recovered* out);

}  // namespace recovery

#endif  // DRAVELOK_ENGINE_RECOVERY_STAGES_H_
