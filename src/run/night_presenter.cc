/*
 * Turns the night's events into English lines. Events from before the log is open go to the error
 * console alone; later ones go through log_line to the host's output, and a held back night, a
 * failed backup and a generation that could not be pruned are told in both places. The helpers at
 * the top build the words for exit statuses, guards and backup troubles, and the methods add a
 * prefix and what follows from the event. No event is stored: the class holds only references to
 * the host and the console, which must outlive it.
 */
#include "run/night_presenter.h"

#include "board/identity.h"

namespace {

// Status 9 still counts as done, with a reservation. The named constants are the night's own
// outcomes, and a status not listed here reads as a failed run.
std::string outcome_words(int status) {
  switch (status) {
    case 0: return "done";
    case 9: return "done, but not every message area's lastread slots were reset";
    case kNightRefused: return "refused, nothing done";
    case kNightBackupFailed: return "no backup, so no run";
    case kNightHeldBack: return "held back by the guard, nothing changed";
    default: return "the run failed (see man dravelok)";
  }
}

// The default guard is described by its three constants, a set one by its value: 10 reads
// "DRAVELOK_MAX_ARCHIVE=10", or "10%" when `percent` is set.
std::string guard_words(const NightGuard& guard) {
  if (guard.by_default) {
    return "the default guard: " + std::to_string(kGuardPercent) + "% of the users, at least " +
           std::to_string(kGuardFloor) + ", at most " + std::to_string(kGuardCeiling);
  }
  return "DRAVELOK_MAX_ARCHIVE=" + std::to_string(guard.value) + (guard.percent ? "%" : "");
}

using Fault = BackupTrouble::Fault;

std::string with_words(const std::string& what, HostError err) { return what + " (" + err.words() + ")"; }

// Why a generation's directory stays, after its path.
std::string stays_words(Fault fault, const BackupTrouble& t) {
  // The fault is a parameter of its own because it can come from `t.fault` or, for a leftover
  // part, from `t.stays`; the entry name and the error are read from `t` in both cases.
  switch (fault) {
    case Fault::NotListed: return with_words("cannot be listed", t.err);
    case Fault::StrayEntry: return "holds " + t.other + ", which no backup writes";
    case Fault::EntryNotRemoved: return with_words(t.other + " cannot be removed", t.err);
    case Fault::NotRemoved: return with_words("cannot be removed", t.err);
    // NoDirectory ends here, the one other reason make_night_backup gives for a part that stays.
    default: return "no directory";
  }
}

// Each text starts with the path the trouble is about. The switch has no default, so a compiler
// that warns about unhandled enumerators can point out a new fault without words.
std::string trouble_words(const BackupTrouble& t) {
  const std::string& p = t.path;
  switch (t.fault) {
    case Fault::None: return "";
    case Fault::TwoBoards: return p + " and " + t.other + ": one area names a lastread file on two boards";
    case Fault::Unreadable: return with_words(p + ": cannot be read", t.err);
    case Fault::LineBreak: return p + ": a name with a line break, which the manifest cannot hold";
    case Fault::Unknown: return with_words(p, t.err);
    case Fault::OverCap:
      return p + ": the board's files come to " + std::to_string(t.bytes) + " bytes, more than the cap of " +
             std::to_string(t.cap) + " (DRAVELOK_BACKUP_MAX)";
    case Fault::NotMade: return with_words(p + ": cannot be made", t.err);
    case Fault::CopyNotMade: return with_words(p + ": its copy " + t.other + " cannot be made", t.err);
    case Fault::CopyNotWritten: return with_words(p + ": its copy " + t.other + " cannot be written", t.err);
    case Fault::CopyNotSynced: return with_words(p + ": its copy " + t.other + " cannot be synced", t.err);
    case Fault::ManifestUnwritten: return with_words(p + " cannot be written", t.err);
    case Fault::NotSynced: return with_words(p + ": cannot be synced", t.err);
    case Fault::NotNamed: return with_words(p + ": cannot be named", t.err);
    case Fault::NotListed:
    case Fault::StrayEntry:
    case Fault::EntryNotRemoved:
    case Fault::NotRemoved: return p + ": " + stays_words(t.fault, t);
    case Fault::NoDirectory: return p + ": no directory (a link is never followed)";
    // Here `t.fault` says only that a part was left; the reason is in `t.stays`. With StrayEntry
    // there and `other` "notes", the text ends "left by an earlier backup and holds notes, which
    // no backup writes".
    case Fault::PartLeft: return p + ": left by an earlier backup and " + stays_words(t.stays, t);
  }
  return "";
}

}  // namespace

// A line of the night's own in the log. Within the run, whose console
// begins its lines with a line break rather than ending them so, a line
// comes after a break of its own.
void NightPresenter::log_line(const std::string& text, bool in_run) {
  // Within the run "x" becomes a line break, "x" and another line break, so it cannot end up on
  // the tail of a console line that is still open.
  const std::string line = (in_run ? "\n" : "") + text + "\n";
  host_.write_out(line.data(), line.size());
}

// Goes to standard error, as the night is refused before there is a log to write to.
void NightPresenter::today_refused(const char* today) {
  err_.note(std::string("DRAVELOK_TODAY=") + shown_typed_text(today) +
            ": a real night takes today from the clock; unset it (nothing done)");
}

void NightPresenter::limits_unset() {
  err_.note("DRAVELOK_LIMITS is not set: no limits, no night (see man dravelok-nightly)");
}

void NightPresenter::setting_wrong(NightSetting setting, const std::string& value) {
  // Both stay empty only for a value outside the enumeration; each listed setting fills in its
  // variable's name and the form it expects.
  const char* name = "";
  const char* why = "";
  switch (setting) {
    case NightSetting::KeepNights: name = "DRAVELOK_KEEP_NIGHTS"; why = "not a number of nights"; break;
    case NightSetting::MaxArchive:
      name = "DRAVELOK_MAX_ARCHIVE";
      why = "not a number of users (N) nor a share of them (N%)";
      break;
    case NightSetting::BackupMax:
      name = "DRAVELOK_BACKUP_MAX";
      why = "not a size in bytes (N, or N with K, M or G)";
      break;
  }
  // The value is quoted as it was given, through shown_typed_text like other outside text here, so
  // the user sees what was refused.
  err_.note(std::string(name) + "=" + shown_typed_text(value.c_str()) + ": " + why + "; nothing done");
}

void NightPresenter::log_unwritable(const std::string& log, HostError err) {
  err_.note("DRAVELOK_LOG=" + shown_typed_text(log.c_str()) + ": cannot be written (" + err.words() +
            "); nothing done");
}

void NightPresenter::undo_not_a_date(const std::string& date) {
  err_.note("--undo " + shown_typed_text(date.c_str()) + ": not a date (YYYY-MM-DD); nothing done");
}

void NightPresenter::undo_no_backup(const std::string& generation, const std::string& date) {
  err_.note(shown_typed_text(generation.c_str()) + ": no backup of the night of " + date + "; nothing done");
}

void NightPresenter::night_started(const std::string& stamp, const std::string& board, const std::string& limits,
                                   const std::string& generation, const uint64_t* accept) {
  // The opening line passes false for `in_run`: no console line comes before it, so it needs no
  // break in front. The --accept part appears only when a limit was given, and a null pointer
  // leaves it out.
  log_line(stamp + " dravelok-nightly " + version_text + ": the night of " + shown_typed_text(board.c_str()) +
               ", limits \"" + shown_typed_text(limits.c_str()) + "\", backup " +
               shown_typed_text(generation.c_str()) + (accept != nullptr ? ", --accept " + std::to_string(*accept) : ""),
           false);
}

void NightPresenter::test_mode_unguarded() { log_line("test mode: no guard and no backup, since nothing changes"); }

void NightPresenter::held_back(const HeldBack& h) {
  // Names the source of the limit, so that a reader knows whether to change the command line or
  // the guard's setting.
  const std::string allowed = h.accept ? "--accept " + std::to_string(h.limit) : guard_words(h.guard);
  // With 40 of 200 users going and a limit of 20, the line reads "would archive 40 of 200 users,
  // more than 20" and ends with "--accept 40". The number offered is the count of this night, not
  // a general release of the guard.
  const std::string line = "held back: the limits \"" + shown_typed_text(h.limits.c_str()) + "\" would archive " +
                           std::to_string(h.going) + " of " + std::to_string(h.users) + " users, more than " +
                           std::to_string(h.limit) + " (" + allowed + "); nothing changed; to let it through: " +
                           "dravelok-nightly --accept " + std::to_string(h.going);
  // The same text goes to the log and to standard error, so it is built once.
  log_line(line);
  err_.note(line);
}

void NightPresenter::backup_failed(const BackupTrouble& why) {
  // The finished sentence goes through shown_typed_text as a whole, since paths and entry names
  // may sit anywhere in it.
  const std::string line = "backup: " + shown_typed_text(trouble_words(why).c_str()) + "; no run tonight";
  log_line(line);
  err_.note(line);
}

// Told in the log alone: the backup goes on without such a name.
void NightPresenter::backup_left_out(const std::string& name) {
  log_line("backup: " + shown_typed_text(name.c_str()) + ": no regular file, left out");
}

void NightPresenter::backup_kept(const std::string& generation) {
  log_line("backup: " + shown_typed_text(generation.c_str()) + " kept, made before the first night of the day");
}

void NightPresenter::backup_made(const std::string& generation, size_t files, uint64_t bytes) {
  log_line("backup: " + shown_typed_text(generation.c_str()) + ", " + std::to_string(files) + " files, " +
           std::to_string(bytes) + " bytes");
}

void NightPresenter::pruned(const std::string& name) { log_line("pruned: " + name); }

// Unlike a removal, which only the log hears of, a generation that stays is also told on standard
// error, because it stays until its cause is dealt with.
void NightPresenter::not_pruned(const BackupTrouble& why) {
  const std::string words = shown_typed_text(trouble_words(why).c_str());
  log_line("not pruned: " + words);
  err_.note("not pruned: " + words);
}

// The number is printed next to the words, since several failures share the same words for an
// unlisted status.
void NightPresenter::night_ended(const std::string& stamp, const std::string& date, int status) {
  log_line(stamp + " dravelok-nightly: the night of " + date + " ended: " + outcome_words(status) +
           ", exit status " + std::to_string(status));
}
