// The words of the recovery of an interrupted run.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "board/journal_entry.h"
#include "platform/text.h"
#include "run/console_presenter.h"

namespace {

// Each clause leaves out its subject, because recovery_mismatch prints it as the reason for a
// named file: "missing, or not the file ... recorded" is to be read after that name.
std::string mismatch_words(const Mismatch& m) {
  const std::string journal = kJournalName;
  switch (m.why) {
    // None shares the words of NotRecorded, so a mismatch that arrives without a cause still gets
    // a full reason instead of an empty one.
    case Disagreement::None:
    case Disagreement::NotRecorded: return "missing, or not the file " + journal + " recorded";
    case Disagreement::OtherDirectory: return "not the directory " + journal + " was written in";
    case Disagreement::BeforeRestoredOther:
      return "its records before the restored users are not those " + journal + " recorded";
    case Disagreement::BeforeRunOther: return "its records before this run's are not those " + journal + " recorded";
    // Only this case and RecordSize read found and recorded. With found 7 and recorded 5 it says
    // "7 records after the length ... recorded, where it says 5".
    case Disagreement::AppendedCount:
      return std::to_string(m.found) + " records after the length " + journal + " recorded, where it says " +
             std::to_string(m.recorded);
    case Disagreement::AppendedUnstamped:
      return "a record after the length " + journal + " recorded does not carry the run's archive stamp";
    case Disagreement::RecordSize:
      return "its records are " + std::to_string(m.found) + " bytes long, where " + journal + " says " +
             std::to_string(m.recorded);
    case Disagreement::NotRotated:
      return "still the file the interrupted run read, which " + journal + " says was replaced";
    case Disagreement::CutUserNotInBbs:
      return "a record after the length " + journal + " recorded is a user USER.BBS does not hold";
    case Disagreement::CutUserNotInRmv:
      return "a record after the length " + journal + " recorded is a user USER.RMV does not hold";
    case Disagreement::NoWholeEntry: return "holds no whole entry";
  }
  // The switch has no default; a value that no case names ends here with an empty reason.
  return "";
}

// Each phrase has to fit between "Recovery stopped:" and "failed" in recovery_failed: RenameTmp
// gives "Recovery stopped: renaming USER.TMP failed". The results are string literals, so the
// pointer stays valid and nobody frees it.
const char* step_words(RecoveryStep step) {
  switch (step) {
    case RecoveryStep::CutArchive: return "cutting back USER.RMV";
    case RecoveryStep::CutUserFile: return "cutting back USER.BBS";
    case RecoveryStep::RemoveTmp: return "removing USER.TMP";
    case RecoveryStep::RemoveRmn: return "removing USER.RMN";
    case RecoveryStep::RemoveBak: return "removing USER.BAK";
    case RecoveryStep::RenameTmp: return "renaming USER.TMP";
    case RecoveryStep::RenameBbs: return "renaming USER.BBS";
    case RecoveryStep::RenameRmn: return "renaming USER.RMN";
    case RecoveryStep::FlushUserDir: return "flushing the user directory";
    case RecoveryStep::RemoveJournal: return "removing the journal";
  }
  return "";
}

}  // namespace

// ---- The recovery ---------------------------------------------------------------

// A line of the recovery's own; in a dry run announced instead of done.
void ConsolePresenter::step(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The line is formatted in full before anything is printed, because the choice below looks at
  // its first character. The string holds its own copy, so the argument list can be closed right
  // after.
  const std::string text = format_text(format, args);
  va_end(args);
  // Only a line that opens with a newline gets the prefix, since "Would: " has to go after that
  // newline. "\n  USER.TMP removed" becomes "\nWould:   USER.TMP removed": the + 1 drops the old
  // newline and the indent stays.
  if (preview_ && !text.empty() && text[0] == '\n') {
    out_.printf("\nWould: %s", text.c_str() + 1);
  } else {
    // The finished text goes through "%s" and not as the format, because a percent sign that came
    // in with an argument would otherwise be taken for a conversion.
    out_.printf("%s", text.c_str());
  }
}

// Closing advice of recovery_mismatch and journal_foreign, printed after their reason. It states
// that nothing was changed, so it may be used only for a stop that comes before the first recovery
// step has touched a file.
void ConsolePresenter::advise() {
  out_.printf("\nNothing was changed. Put back the files as the interrupted run left them, or check");
  out_.printf("\nUSER.BBS, USER.BAK, USER.TMP and USER.RMV by hand and then remove %s\n\n", kJournalName);
}

// This line and the ones below that report finished work go through step, so a dry run prints the
// same words behind "Would:" and no caller needs a second set of messages.
void ConsolePresenter::recovery_started() { step("\nRecovering an interrupted run"); }

void ConsolePresenter::recovery_archive_cut(uint64_t records) {
  step("\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(records));
}

void ConsolePresenter::recovery_user_file_cut(uint64_t records) {
  step("\n  USER.BBS cut back to %lu records", static_cast<unsigned long>(records));
}

void ConsolePresenter::recovery_removed(const char* file) { step("\n  %s removed", file); }

void ConsolePresenter::recovery_renamed(const char* from, const char* to) { step("\n  Renamed %s -> %s", from, to); }

// Counts message areas, not the slots reset within them.
void ConsolePresenter::recovery_areas_reset(int areas) { step("\n  Lastread slots reset in %d message areas", areas); }

// Printed through out_ and not through step: a mismatch stops a dry run's recovery too, so
// "Would:" would be wrong here. The advice comes last because it refers to the files the reason
// has just named.
void ConsolePresenter::recovery_mismatch(const std::string& dos_name, const Mismatch& m) {
  out_.printf("\nRecovery stopped: the user files do not match %s\a", kJournalName);
  out_.reason(dos_name.c_str(), mismatch_words(m));
  advise();
}

void ConsolePresenter::journal_foreign(const std::string& dos_name) {
  out_.printf("\n%s is not a journal this program wrote\a", kJournalName);
  out_.reason(dos_name.c_str(), std::string("not a journal this program wrote: an entry it cannot read, or of a "
                                            "version it does not know; nothing done"));
  advise();
}

// The kind stands inside both sentences and must bring its own article: "a directory" gives "...
// is a directory, not a journal" and "a directory where the journal belongs". The reason says what
// to do, so advise is not called.
void ConsolePresenter::journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) {
  out_.printf("\n%s is %s, not a journal: nothing done\a\n\n", name, kind);
  out_.reason(dos_name.c_str(), std::string(kind) + " where the journal belongs; remove it or move it away");
}

void ConsolePresenter::journal_not_private(const char* name, const std::string& dos_name, const std::string& owner,
                                           uint32_t mode) {
  // Four octal digits and the terminating null need five bytes. The mask keeps the permission bits
  // and drops the file type, so a mode of 0100664 is shown as 0664 and the text cannot grow beyond
  // four digits.
  char bits[8];
  std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(mode & 07777));
  out_.printf("\n%s may have been written by another account: nothing done\a\n\n", name);
  out_.reason(dos_name.c_str(), "owned by " + owner + " with mode " + bits +
                                    "; a journal is followed only when the account the run works as owns it and no other "
                                    "may write it: if a run of this board left it, give it to that account (chown, chmod "
                                    "600) and run again; removed, an interrupted run's users could be left twice");
}

// Names the step but no path or error. A failure to read USER.BBS has a message of its own below,
// which carries both.
void ConsolePresenter::recovery_failed(RecoveryStep step) {
  out_.printf("\nRecovery stopped: %s failed\a\n\n", step_words(step));
}

void ConsolePresenter::recovery_user_file_unreadable(const std::string& path, HostError err) {
  out_.printf("\nRecovery stopped: reading USER.BBS failed\a\n\n");
  out_.reason(path.c_str(), err);
}

// The count is put before words that start with a space: 3 with CalledSince gives "3 lastread
// slots left alone: held by users who called since the interrupted run". Only a reason line is
// printed, no headline.
void ConsolePresenter::recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) {
  // Starts empty so that a value no case names still prints the bare count instead of reading an
  // unset pointer.
  const char* words = "";
  switch (why) {
    // In the singular, unlike the other two, because it speaks of one slot only, that of record 0.
    case SlotsKept::RecordZero: words = " lastread slot left alone: record 0's, which /L never resets"; break;
    case SlotsKept::CalledSince: words = " lastread slots left alone: held by users who called since the interrupted run"; break;
    case SlotsKept::UserFileReplaced:
      words = " lastread slots left alone: USER.BBS was replaced since the interrupted run, and its users hold them";
      break;
  }
  out_.reason(path.c_str(), std::to_string(kept) + words);
}

// Borrows the headline of the lastread pass, so a lost file reads the same in both; the reason
// then tells that this was the recovery and that the slots stay as they are.
void ConsolePresenter::recovery_area_gone(const std::string& path) {
  lastread_missing(path.c_str());
  out_.reason(path.c_str(), std::string("gone or replaced since the interrupted run, here and where "
                                        "AREA.DAT puts its area: its slots are not reset"));
}

// Ends without a newline, unlike pass_failed with its similar words, so that recovery_areas_kept
// can follow directly and close the block with its blank line.
void ConsolePresenter::recovery_areas_failed(int failed, int total) {
  out_.printf("\nLastread pointers NOT updated in %d of %d message areas", failed, total);
}

// "Those areas" points back to the count that recovery_areas_failed prints, so this line makes
// sense only after it.
void ConsolePresenter::recovery_areas_kept() {
  out_.printf("\nNothing else done: %s keeps those areas for the next run\a\n\n", kJournalName);
}
