// The words of dravelok-restore.
#include <string>

#include "board/journal_entry.h"
#include "platform/text.h"
#include "report/user_file_words.h"
#include "run/console_presenter.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

// ---- The restore ----------------------------------------------------------------

void ConsolePresenter::restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) {
  // One headline for four different causes; the chain below picks the exact one for the reason
  // line.
  out_.printf("\nUSER.BBS is not a whole number of records of a size this program accepts\a\n\n");
  std::string why;
  // The record size is judged first, because the remainder and the quotient in the next tests say
  // something about the file only when the size itself is acceptable.
  if (!record_size_accepted(record_size)) {
    why = record_size_refusal(record_size);
  } else if (size % record_size != 0) {
    why = torn_file_words(size, record_size);
  } else if (size / record_size > 0xFFFF) {
    // Reached only when the length divides evenly, so the quotient is the exact number of records.
    // 65535 records still pass; 65536 are the first to be refused here.
    why = std::to_string(size / record_size) + " records, more than the 65535 a user file holds";
  } else {
    // Size, remainder and count were all in order, so what is left is a read that failed.
    why = "a record could not be read whole";
  }
  out_.reason(path.c_str(), why);
}

void ConsolePresenter::restore_archive_not_whole(uint32_t record_size) {
  out_.printf("\nUSER.RMV is not a whole number of %d-byte records\a\n\n", static_cast<int>(record_size));
}

void ConsolePresenter::archive_unreadable_whole() { out_.printf("\nUSER.RMV could not be read whole\a"); }

// Here nearest is only the number of similar names. The names themselves are not printed by this
// method; they have to follow as lines of their own.
void ConsolePresenter::restore_name_unknown(const std::string& typed, size_t nearest) {
  const std::string shown = shown_typed_text(typed.c_str());
  out_.printf("\nNo archived user is named '%s'", shown.c_str());
  // Ends the line with a colon, so it is printed only when a list follows; with nearest 0 the
  // sentence stops after the name.
  if (nearest > 0) out_.printf("; the nearest archived names:");
  // The parentheses around the choice are needed: + binds tighter than > and ?:, so without them
  // the joined string would be compared with 0.
  out_.note(shown + ": no archived user of this name" +
            (nearest > 0 ? "; the nearest are listed with their positions" : ""));
}

// The two names come from different places and pass through different filters, one for text typed
// on the command line and one for text read from a file. Both are shown, so the user sees which
// record was matched.
void ConsolePresenter::restore_already_active(const std::string& typed, uint32_t user, const std::string& name) {
  const std::string shown = shown_typed_text(typed.c_str());
  const std::string active = shown_file_text(name.c_str());
  out_.printf("\n'%s' is active already: user %u of USER.BBS is '%s'", shown.c_str(), static_cast<unsigned>(user),
              active.c_str());
  out_.note(shown + ": already active, user " + std::to_string(user) + " of USER.BBS (" + active + ")");
}

void ConsolePresenter::restore_night_unknown(const std::string& stamp_date) {
  out_.printf("\nNobody in USER.RMV was archived on %s", stamp_date.c_str());
  out_.note("--archived-on " + stamp_date + ": no archived user carries this date");
}

// Here users counts different users, while restore_candidate prints a line for each copy, so the
// list can be longer than the number given.
void ConsolePresenter::restore_name_ambiguous(const std::string& typed, size_t users) {
  const std::string shown = shown_typed_text(typed.c_str());
  // The note goes out before the headline here, which leaves the line ending in a colon as the
  // last output before the candidates.
  out_.note(shown + ": names " + std::to_string(users) + " different archived users; choose one with --position");
  out_.printf("\n'%s' names %u different archived users; choose one by its position:", shown.c_str(),
              static_cast<unsigned>(users));
}

// One line per copy, with what tells two users of one name apart.
void ConsolePresenter::restore_candidate(uint64_t position, const uint8_t* record) {
  // The name is read at a fixed offset, and the calls below read further fields of the same
  // record, so the pointer must lead to a whole record and not only to its name.
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  const std::string last_call = iso_date(user_last_call_date(record));
  // The widths only pad, so a position above 99999 moves the rest of its line to the right but is
  // printed in full. A user without a date of last call gets "none" in that column. The temporary
  // strings behind the c_str() calls live until the printf returns.
  out_.printf("\n  --position %-5llu %s %-12s last call %-10s %s, archived %s",
              static_cast<unsigned long long>(position), shown_file_field(name.text, 30).c_str(),
              privilege_name(user_priv(record)), last_call.empty() ? "none" : last_call.c_str(),
              shown_file_text(archived_city(record).c_str()).c_str(), archive_date(record).c_str());
}

// With position 12 and 9 archived users the line reads "USER.RMV has no position 12 (it holds 9
// users)", so the user sees the limit along with the mistake.
void ConsolePresenter::restore_position_beyond(uint64_t position, uint64_t archived) {
  const std::string pos = std::to_string(position);
  out_.printf("\nUSER.RMV has no position %s (it holds %llu users)", pos.c_str(),
              static_cast<unsigned long long>(archived));
  out_.note("--position " + pos + ": beyond the end of USER.RMV");
}

// For a position given together with a name when the two disagree. The note repeats them in the
// option's form, --position N=name, so it can be compared with what was typed.
void ConsolePresenter::restore_position_holds_other(uint64_t position, const std::string& holds_name,
                                                    const std::string& typed_name) {
  const std::string pos = std::to_string(position);
  const std::string holds = shown_file_text(holds_name.c_str());
  const std::string typed = shown_typed_text(typed_name.c_str());
  out_.printf("\nPosition %s of USER.RMV holds '%s', not '%s'", pos.c_str(), holds.c_str(), typed.c_str());
  out_.note("--position " + pos + "=" + typed + ": position " + pos + " of USER.RMV holds " + holds);
}

// The clash is with a user already in USER.BBS: from is a position in USER.RMV and user a record
// of USER.BBS, two numberings that must not be mixed up.
void ConsolePresenter::restore_name_active(const std::string& name, uint64_t from, uint32_t user) {
  const std::string shown = shown_file_text(name.c_str());
  out_.printf("\n'%s' (position %llu of USER.RMV) is user %u of USER.BBS already; --allow-duplicate "
              "restores a second user of this name",
              shown.c_str(), static_cast<unsigned long long>(from), static_cast<unsigned>(user));
  out_.note(shown + ": already user " + std::to_string(user) + " of USER.BBS");
}

// The clash is between two users chosen in the same run, so from and twin are both positions in
// USER.RMV, and USER.BBS plays no part in it.
void ConsolePresenter::restore_name_twice(const std::string& name, uint64_t from, uint64_t twin) {
  const std::string shown = shown_file_text(name.c_str());
  out_.printf("\n'%s' (position %llu of USER.RMV) has the name of position %llu, restored in this run too; "
              "--allow-duplicate restores both",
              shown.c_str(), static_cast<unsigned long long>(from), static_cast<unsigned long long>(twin));
  out_.note(shown + ": also the name of position " + std::to_string(twin) + " of USER.RMV, restored in this run");
}

void ConsolePresenter::restore_too_many(uint32_t most) {
  out_.printf("\nUSER.BBS would hold more than %u users", static_cast<unsigned>(most));
}

void ConsolePresenter::restore_nothing() { out_.printf("\nNothing restored\n\n"); }

// "Nothing restored" is already part of this message and of the three after it; calling
// restore_nothing as well would print it twice.
void ConsolePresenter::restore_journal_unwritable(const std::string& path, HostError err) {
  out_.printf("\nCould not write %s\a\nNothing restored\n\n", kJournalName);
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::restore_user_file_changed() {
  out_.printf("\nUSER.BBS was changed during the run\a\nNothing restored\n\n");
}

void ConsolePresenter::restore_user_file_unwritable(const std::string& path, HostError err) {
  out_.printf("\nCould not write USER.BBS\a\nNothing restored\n\n");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::restore_remaining_unwritable(const std::string& path, HostError err) {
  out_.printf("\nCould not write USER.RMN\a\nNothing restored\n\n");
  out_.reason(path.c_str(), err);
}

// Does not say "Nothing restored" as the failures above do: by its words the restore is only
// unfinished, and another run completes it.
void ConsolePresenter::restore_rename_failed(const std::string& path, HostError err) {
  out_.printf("\nCould not rename USER.RMN -> USER.RMV; run again to finish\a\n\n");
  out_.reason(path.c_str(), err);
}

// Builds one console line from up to three pieces; only the first starts with a newline. A dry run
// differs in the verb alone, so both kinds of run show the same positions and pointers.
void ConsolePresenter::restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer,
                                         uint32_t old_pointer, size_t copies) {
  out_.printf("\n%s %s (position %llu of USER.RMV) as user %u of USER.BBS, lastread pointer %u",
              preview_ ? "Would restore" : "Restored", shown_file_text(name).c_str(),
              static_cast<unsigned long long>(from), static_cast<unsigned>(user), static_cast<unsigned>(pointer));
  // Tells why the user does not get the old slot back: with old_pointer 12 and pointer 40 the line
  // ends "lastread pointer 40 (12 was taken)".
  if (pointer != old_pointer) out_.printf(" (%u was taken)", static_cast<unsigned>(old_pointer));
  // The restored copy is counted too, so 1 is the usual case and adds nothing to the line.
  if (copies > 1) out_.printf("; %u copies leave USER.RMV", static_cast<unsigned>(copies));
}

void ConsolePresenter::restore_finished_user(const std::string& name, uint32_t user) {
  out_.printf("\nThe interrupted restore brought back %s as user %u of USER.BBS", shown_file_text(name.c_str()).c_str(),
              static_cast<unsigned>(user));
}

// The request of this run was not carried out, because the interrupted restore took its place;
// both lines say so, lest the user take the names just listed for the ones asked for.
void ConsolePresenter::restore_finished_instead(const std::string& journal) {
  out_.printf("\nNothing else done: this run finished the interrupted restore\n\n");
  out_.reason(journal.c_str(), std::string("an interrupted restore was finished instead; nobody else was restored"));
}

// The lines of restore_returning are left open; the first newline ends the last of them and the
// second leaves a blank line.
void ConsolePresenter::restore_done() { out_.printf("\n\n"); }
