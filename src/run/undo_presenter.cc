// The words of a night undone, beside the restore's own.
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/console_presenter.h"

// The typed text passes through shown_typed_text once, and that one result serves both the message
// and the note, which adds the accepted form and range.
void ConsolePresenter::undo_date_refused(const std::string& typed) {
  const std::string shown = shown_typed_text(typed.c_str());
  out_.printf("\n'%s' is not a date: nothing undone\n\n", shown.c_str());
  out_.note("--undo " + shown + ": not a date (YYYY-MM-DD from 1980 to 2079)");
}

namespace {

std::string flaw_words(const BackupFlaw& f) {
  // Built ahead of the switch for the three Bad kinds; the other kinds never show f.line.
  const std::string line = "line " + std::to_string(f.line) + " is not ";
  switch (f.kind) {
    case BackupFlaw::Kind::None: return "";
    case BackupFlaw::Kind::Unreadable: return f.err.words();
    case BackupFlaw::Kind::NotRegular: return std::string("not a regular file but ") + f.file_kind;
    case BackupFlaw::Kind::TooLong: return "too long for a manifest";
    case BackupFlaw::Kind::NotWhole: return "could not be read whole";
    case BackupFlaw::Kind::NoLineEnd: return "does not end with a whole line";
    case BackupFlaw::Kind::BadHeader: return line + "\"dravelok-backup 1\"";
    case BackupFlaw::Kind::BadNight: return line + "\"night YYYY-MM-DDTHH:MM:SS\"";
    case BackupFlaw::Kind::BadCopyLine: return line + "\"FNNN SIZE CRC-32 PATH\"";
    case BackupFlaw::Kind::NoNightLine: return "holds no night line";
    case BackupFlaw::Kind::SizeDiffers:
      return std::to_string(f.size) + " bytes, where the manifest says " + std::to_string(f.recorded);
    case BackupFlaw::Kind::Shorter: return "shorter than the manifest says";
    case BackupFlaw::Kind::CrcDiffers: return "its CRC-32 is not the one the manifest gives";
  }
  // Reached only by a kind without a case above; without this return, control would run off the
  // end of a function that must return a string.
  return "";
}

}  // namespace

// Each kind settles two parts, `file` and `why`, which the note joins as "file: why". `file`
// starts as r.file; Flawed may add the board file to it, and NoBackup replaces it with the option
// as typed, giving "--undo 1993-03-05: no backup of that night".
void ConsolePresenter::undo_backup_refused(const std::string& date, const UndoRefusal& r) {
  std::string file = r.file;
  std::string why;
  switch (r.kind) {
    case UndoRefusal::Kind::Flawed:
      // A copy is named with the board file it stands for.
      if (!r.board_path.empty()) file += " (" + r.board_path + ")";
      why = flaw_words(r.flaw);
      break;
    case UndoRefusal::Kind::NoCopyOf: why = "names no copy of " + r.board_path; break;
    case UndoRefusal::Kind::NoBackup:
      file = "--undo " + date;
      why = "no backup of that night";
      break;
    case UndoRefusal::Kind::OtherNight: why = "the backup of the night of " + r.night + ", not of " + date; break;
    case UndoRefusal::Kind::AreaUnusable: why = "names an area that cannot be used"; break;
    case UndoRefusal::Kind::Unrecordable: why = journal_overflow_words(r.overflow); break;
  }
  // This message tells only that the backup is refused; the reason goes out in the note alone, so
  // a new kind must set `why` or the note ends after the colon.
  out_.printf("\nThe backup of %s cannot be used: nothing undone\n\n", date.c_str());
  // Host paths already, the generation's and the board's: shown as they stand.
  out_.note(shown_typed_text(file.c_str()) + ": " + shown_typed_text(why.c_str()));
}

// The line break leads the message and none ends it, so several such users in a row each start a
// line of their own.
void ConsolePresenter::undo_user_not_in_backup(const std::string& name, const std::string& date) {
  const std::string shown = shown_file_text(name.c_str());
  out_.printf("\n%s is not in the backup of %s: his lastread slots are zeroed", shown.c_str(), date.c_str());
  out_.note(shown + ": not in USER.BBS of the backup of " + date + "; lastread slots zeroed");
}

// Only a count of exactly 1 drops the plural "s", so 0 reads "0 users". The casts match %u, since
// size_t may be wider than unsigned.
void ConsolePresenter::undo_values_put_back(size_t users, size_t areas, const std::string& date) {
  out_.printf("Lastread positions of %u user%s put back from the backup of %s in %u message area%s\n",
              static_cast<unsigned>(users), users == 1 ? "" : "s", date.c_str(), static_cast<unsigned>(areas),
              areas == 1 ? "" : "s");
}

// The order of the checks matters: null must be ruled out before `limits` is made into text, and
// `refused` is answered before `again` is looked at. Only the last case, where users would go
// again, also leaves a note.
void ConsolePresenter::undo_limits_advice(const char* limits, bool refused, size_t users, size_t again,
                                          const std::string& keeping, const std::vector<std::string>& rules) {
  if (limits == nullptr) {
    out_.printf("DRAVELOK_LIMITS is not set: the next night archives none of them unless it is\n\n");
    return;
  }
  const std::string shown = shown_typed_text(limits);
  if (refused) {
    out_.printf("DRAVELOK_LIMITS '%s' is not accepted by a run: the next night does nothing until it is mended\n\n",
                shown.c_str());
    return;
  }
  if (again == 0) {
    out_.printf("The next night's limits, DRAVELOK_LIMITS '%s', archive none of them again\n\n", shown.c_str());
    return;
  }
  // The sentence stays open here; the printf after the loop closes it with the changed rules in
  // brackets.
  out_.printf("The next night would archive %u of these %u users again: change DRAVELOK_LIMITS '%s' to '%s'",
              static_cast<unsigned>(again), static_cast<unsigned>(users), shown.c_str(),
              shown_typed_text(keeping.c_str()).c_str());
  std::string changes;
  // The separator goes in only once something stands before it: one rule gives "/D90N to /D121N"
  // alone, and a second follows after ", ".
  for (const std::string& rule : rules) changes += (changes.empty() ? "" : ", ") + rule;
  out_.printf(" (%s), or give them a key or the permanent status\n\n", shown_typed_text(changes.c_str()).c_str());
  out_.note("DRAVELOK_LIMITS: the next night archives " + std::to_string(again) + " of the users brought back again; '" +
            shown_typed_text(keeping.c_str()) + "' keeps them");
}
