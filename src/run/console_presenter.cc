#include "run/console_presenter.h"

#include <cstdarg>
#include <cstdio>

#include "board/identity.h"
#include "board/journal_entry.h"
#include "platform/print_stream.h"
#include "platform/text.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

const char kOldFileActive[] = "\nOld userfile still active\n\n";

}  // namespace

std::string two_boards_words(const std::string& there, const std::string& board) {
  return "relative in AREA.DAT, so taken from the current directory, but AREA.DAT's directory has another, " +
         there + ": two boards, nothing done; run the program inside the board it is meant for (cd " + board + ")";
}

void ConsolePresenter::terminated() { out_.printf("\n%s terminated!\n\n", program_name); }

// ---- The command line ---------------------------------------------------------

void ConsolePresenter::argument_notes(const RunSettings& settings) {
  for (const ArgumentNote& n : settings.notes) {
    if (n.refused) {
      out_.printf("%s", n.console_text.c_str());
      out_.note(shown_typed_text(n.arg.c_str()) + ": " + n.why);
    } else {
      out_.note(shown_typed_text(n.arg.c_str()) + " replaces " + shown_typed_text(n.earlier.c_str()) + " (" + n.why +
                ")");
    }
  }
}

void ConsolePresenter::limits_refused() { out_.printf("\nLimits not accepted: nothing listed\n\n"); }

void ConsolePresenter::criteria_summary(const RunSettings& s) {
  if (s.d_tally > 0) {
    out_.printf("\nArchive the following categories of users:");
    for (int i = 0; i < kLimitedLevels; ++i) {
      if (s.level_days[i]) {
        out_.printf("\n%12.12s users after %d days of inactivity", privilege_names[i], *s.level_days[i]);
      }
    }
  }
  if (s.one_timer_days) out_.printf("\nArchive one-timers after %d days of inactivity", *s.one_timer_days);
  if (s.d_tally > -1 || s.one_timer_days) {
    if (s.allow_netmail_balance > 0) out_.printf("\nArchiving also allowed for users with positive Netmail balance!");
    if (!s.allowed_keys.empty()) {
      out_.printf("\nArchiving also allowed for users with key/lock-values: ");
      for (int j = 0; j < 32; ++j) {
        if (s.allowed_keys.has(j)) out_.printf("%c", key_characters[j]);
      }
    }
  }
}

// ---- The scan -------------------------------------------------------------------

// The scan's headline for a USER.BBS it cannot take.
void ConsolePresenter::old_file_unopenable(const std::string& path) {
  out_.printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
}

void ConsolePresenter::user_file_unopenable(const std::string& path, HostError err, bool tmp_kept) {
  old_file_unopenable(path);
  if (tmp_kept) {
    out_.reason(path.c_str(), std::string(err.words()) +
                                  "; USER.TMP is kept, as it may be the only copy of the new user file");
  } else if (err.missing() && path.find_first_of("\\/:") == std::string::npos) {
    // Run without a directory from somewhere that is no board (cron's
    // home, "/"): where to run it is the one thing to say.
    out_.reason(path.c_str(), std::string(err.words()) +
                                  "; the current directory holds no user file: run the program inside the board's "
                                  "directory, or name that directory (dravelok C:/srv/bbs/ ...)");
  } else {
    out_.reason(path.c_str(), err);
  }
}

void ConsolePresenter::user_file_unreadable(const std::string& path, HostError err) {
  old_file_unopenable(path);
  out_.reason(path.c_str(), std::string("read error: ") + err.words());
}

void ConsolePresenter::user_file_too_large(const std::string& path, uint64_t records, uint32_t record_size) {
  out_.printf("\nUserfile too large: %lu records, at most 65535 supported\a", static_cast<unsigned long>(records));
  terminated();
  out_.reason(path.c_str(), std::to_string(records) + " records of " + std::to_string(record_size) + " bytes");
}

void ConsolePresenter::scan_started(uint32_t records, const char* stamp_date) {
  out_.printf("\nStart reading %u USER records of %s, at %s", records, "USER.BBS", stamp_date);
}

void ConsolePresenter::scan_user(uint32_t record_no, const uint8_t* record, int16_t days_away, int32_t sort_key) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  out_.printf("\n%4d %-6.6s %08lX times=%-4u away=%-4d %08lX %s", static_cast<int>(record_no),
              privilege_name(user_priv(record)), static_cast<unsigned long>(user_keys(record)),
              static_cast<unsigned>(user_times(record)), static_cast<int>(days_away),
              static_cast<unsigned long>(static_cast<uint32_t>(sort_key)), shown_file_field(name.text, 25).c_str());
}

void ConsolePresenter::sort_memory_short() { out_.printf("\nNot enough memory for sort-array\n\n"); }

void ConsolePresenter::user_file_corrupt(const std::string& path, uint32_t records, uint32_t read,
                                         uint64_t file_size, uint32_t record_size) {
  out_.printf("\nUserfile seems to be corrupt\a");
  out_.printf("\nSize=%d, but only %d records could be read", static_cast<int>(records), static_cast<int>(read));
  terminated();
  std::string why;
  if (file_size == 0) {
    why = "the file is empty";
  } else if (read == file_size / record_size && file_size % record_size != 0) {
    why = torn_file_words(file_size, record_size);
  } else if (!record_size_accepted(record_size)) {
    why = record_size_refusal(record_size);
  } else {
    why = "record " + std::to_string(read) + " cannot be read whole";
  }
  out_.reason(path.c_str(), why);
}

void ConsolePresenter::record_size_refused(const std::string& path, uint32_t record_size) {
  out_.printf("\nRecord size %d too small, at least %d needed\a", static_cast<int>(record_size),
              static_cast<int>(kSmallestRecordSize));
  out_.reason(path.c_str(), record_size_refusal(record_size));
  terminated();
}

// ---- The rewrite ----------------------------------------------------------------

void ConsolePresenter::archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) {
  out_.printf("\nArchiving of (#%u) %s  suppressed because of:\n", static_cast<unsigned>(record_no),
              shown_file_text(name).c_str());
  if (held.balance) {
    const uint16_t b = held.balance_hundredths;
    out_.printf(" Netmail balance (%.1d.%2.2d)", static_cast<int>(b / 100u), static_cast<int>(b % 100u));
  }
  if (held.permanent) out_.printf(" 'permanent'-status");
  if (held.keys) {
    out_.printf(" Key/Locks: ");
    for (int j = 0; j < 32; ++j) {
      if (held.key_bits & (1u << j)) out_.printf("%c", key_characters[j]);
    }
  }
}

void ConsolePresenter::new_file_unopenable(const std::string& path, HostError err) {
  out_.printf("\nCould not open <NEW> ORLENTA userfile - %s -\n", "USER.TMP");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::archive_unopenable(const std::string& path, HostError err) {
  out_.printf("\nCould not open file with archived users: - %s -\n", "USER.RMV");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::archive_not_whole(const std::string& path, uint32_t record_size, uint64_t length) {
  out_.printf("\nUSER.RMV is not a whole number of %d-byte records\a", static_cast<int>(record_size));
  out_.reason(path.c_str(), std::to_string(length) + " bytes");
}

void ConsolePresenter::journal_unwritable(const std::string& path, HostError err) {
  out_.printf("\nCould not write %s\a", kJournalName);
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::archive_unwritable(const std::string& path, HostError err) {
  out_.printf("\nCould not write USER.RMV\a");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::user_file_unreadable_in_rewrite() { out_.printf("\nCould not read USER.BBS\a"); }

void ConsolePresenter::archive_unsynced() { out_.printf("\nCould not write USER.RMV\a"); }

void ConsolePresenter::interrupted() { out_.printf("\nInterrupted\a"); }

void ConsolePresenter::old_file_in_force() { out_.printf("%s", kOldFileActive); }

void ConsolePresenter::rewrite_started() { out_.printf("\nCreating new userfile"); }

// The printer names stand for the spooler, which is what failed then.
void ConsolePresenter::listing_unopenable(const std::string& file, HostError err) {
  out_.printf("\nCould not open PRINTfile, print-request ignored");
  if (is_printer_name(file.c_str())) {
    out_.note(std::string("lp: ") + err.words());
  } else {
    out_.reason(file.c_str(), err);
  }
}

void ConsolePresenter::listing_incomplete(const std::string& file, const std::string& why) {
  if (is_printer_name(file.c_str())) {
    out_.note(shown_typed_text(("lp: the listing is incomplete: " + why).c_str()));
  } else {
    out_.reason(file.c_str(), "the listing is incomplete: " + why);
  }
}

void ConsolePresenter::listing_dropped(const std::string& file) {
  out_.reason(file.c_str(), "the listing of this run is not kept, since its user file did not come into force; "
                            "an earlier listing stays as it was");
}

void ConsolePresenter::listing_unplaced(const std::string& file, HostError err) {
  out_.reason(file.c_str(), std::string("the new listing could not take this name: ") + err.words() +
                                "; an earlier listing stays as it was");
}

void ConsolePresenter::rewrite_done(uint32_t read, uint32_t rewritten, uint32_t archived) {
  out_.printf("\nOf input of %d records: %d re-written, %d archived", static_cast<int>(read),
              static_cast<int>(rewritten), static_cast<int>(archived));
}

// ---- The check and the rotation -------------------------------------------------

void ConsolePresenter::new_file_flush_failed(const std::string& path, HostError err) { out_.reason(path.c_str(), err); }

void ConsolePresenter::new_file_wrong_length(const std::string& path, bool measured, uint64_t whole,
                                             uint32_t written) {
  out_.printf("\nNew userfile - %s - incorrect length,\a", "USER.TMP");
  out_.printf("\n'disk full' is most probable cause,");
  out_.printf("\nOld userfile still active");
  out_.printf("\nSolve problem and rerun %s\n\n", program_name);
  out_.reason(path.c_str(), measured ? std::to_string(whole) + " whole records, " + std::to_string(written) + " written"
                                     : std::string("could not be flushed or measured"));
}

void ConsolePresenter::user_file_changed_meanwhile(const std::string& path) {
  out_.printf("\nUSER.BBS was changed during the run\a");
  out_.reason(path.c_str(), std::string("written by another program since it was read"));
}

void ConsolePresenter::rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) {
  out_.printf("\nError renaming %s -> %s", from, to);
  out_.reason(from_path.c_str(), err);
}

void ConsolePresenter::user_dir_unflushed() { out_.printf("\nWarning: could not flush the user directory"); }

void ConsolePresenter::new_file_in_force(uint64_t users) {
  out_.printf("\nNew userfile contains %d active users\n", static_cast<int>(users));
}

void ConsolePresenter::areas_left_for_next_run() {
  out_.printf("%s keeps those areas: the next run resets them first\n\n", kJournalName);
}

// ---- The lastread pass ----------------------------------------------------------

void ConsolePresenter::area_dat_unreadable(const std::string& path, HostError err) {
  out_.printf("\nCould not open %s file,", shown_typed_text(path.c_str()).c_str());
  out_.printf("\nlastread-pointers NOT updated for archived users\n\n");
  out_.reason(host_absolute_path(out_.host(), path.c_str()).c_str(), err);
}

void ConsolePresenter::area_dat_unsupported(const std::string& path) {
  out_.printf("\nSorry, unsupported format (version) of %s-file!", "AREA.DAT");
  out_.printf("\n%s %d.%d%c works only for %s 2.00!", program_name, version_major, version_minor, version_suffix,
              host_package_name);
  out_.reason(path.c_str(), std::string("no ADAT identifier and record length at its start"));
}

void ConsolePresenter::area_skipped(int index, const std::string& area_dat) {
  out_.printf("\nArea %d skipped: invalid path", index);
  out_.reason(host_absolute_path(out_.host(), area_dat.c_str()).c_str(),
              "area " + std::to_string(index) +
                  ": its path has no end within the record, or its lastread file's name is longer than 127 "
                  "characters");
}

void ConsolePresenter::areas_unusable(int failed, int total) {
  out_.printf("\nLastread pointers could not be updated in %d of %d message areas: nothing done\a\n\n", failed, total);
}

void ConsolePresenter::areas_beyond_journal(const std::string& area_dat, const std::string& why) {
  out_.printf("\n%s names more message areas than %s can record: nothing done\a\n\n", "AREA.DAT", kJournalName);
  out_.reason(area_dat.c_str(), why);
}

void ConsolePresenter::pass_started() { out_.printf("\nUpdating lastread pointers for archived users"); }

void ConsolePresenter::lastread_unopenable(const char* name, HostError err, bool relative_hint) {
  lastread_missing(name);
  std::string why = err.words();
  if (relative_hint && !out_.host().map_name(name).starts_with("/")) {
    why += "; the path in AREA.DAT is relative: it is taken from the current directory";
  }
  out_.reason(host_absolute_path(out_.host(), name).c_str(), why);
}

void ConsolePresenter::lastread_on_two_boards(const char* name, const std::string& here, const std::string& there,
                                              const std::string& board) {
  lastread_missing(name);
  out_.reason(here.c_str(), two_boards_words(there, board));
}

void ConsolePresenter::lastread_missing(const char* name) { out_.printf("\nCould not open %s", shown_file_text(name).c_str()); }

void ConsolePresenter::lastread_refused(const char* name, const std::string& why) {
  lastread_missing(name);
  out_.reason(name, why);
}

void ConsolePresenter::lastread_unwritten(const char* name, HostError err) {
  out_.reason(host_absolute_path(out_.host(), name).c_str(), std::string("could not be written: ") + err.words());
}

void ConsolePresenter::lastread_preview(const char* name) { out_.printf("\n  %s", shown_file_text(name).c_str()); }

void ConsolePresenter::lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) {
  out_.printf("\n  ..archived user %u, lastread-pointer %u", static_cast<unsigned>(record_no),
              static_cast<unsigned>(lastread_ptr));
}

void ConsolePresenter::pass_done() {
  out_.printf("\nLastread pointers in all message areas updated for all archived users\n\n");
}

void ConsolePresenter::pass_failed(int failed, int total) {
  out_.printf("\nLastread pointers NOT updated in %d of %d message areas\n\n", failed, total);
}

// ---- The recovery ---------------------------------------------------------------

// A line of the recovery's own; in a dry run announced instead of done.
void ConsolePresenter::step(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (preview_ && !text.empty() && text[0] == '\n') {
    out_.printf("\nWould: %s", text.c_str() + 1);
  } else {
    out_.printf("%s", text.c_str());
  }
}

void ConsolePresenter::advise() {
  out_.printf("\nNothing was changed. Put back the files as the interrupted run left them, or check");
  out_.printf("\nUSER.BBS, USER.BAK, USER.TMP and USER.RMV by hand and then remove %s\n\n", kJournalName);
}

void ConsolePresenter::recovery_started() { step("\nRecovering an interrupted run"); }

void ConsolePresenter::recovery_archive_cut(uint64_t records) {
  step("\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(records));
}

void ConsolePresenter::recovery_user_file_cut(uint64_t records) {
  step("\n  USER.BBS cut back to %lu records", static_cast<unsigned long>(records));
}

void ConsolePresenter::recovery_removed(const char* file) { step("\n  %s removed", file); }

void ConsolePresenter::recovery_renamed(const char* from, const char* to) { step("\n  Renamed %s -> %s", from, to); }

void ConsolePresenter::recovery_areas_reset(int areas) { step("\n  Lastread slots reset in %d message areas", areas); }

void ConsolePresenter::recovery_mismatch(const std::string& dos_name, const std::string& why) {
  out_.printf("\nRecovery stopped: the user files do not match %s\a", kJournalName);
  out_.reason(dos_name.c_str(), why);
  advise();
}

void ConsolePresenter::journal_foreign(const std::string& dos_name) {
  out_.printf("\n%s is not a journal this program wrote\a", kJournalName);
  out_.reason(dos_name.c_str(), std::string("not a journal this program wrote: an entry it cannot read, or of a "
                                            "version it does not know; nothing done"));
  advise();
}

void ConsolePresenter::journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) {
  out_.printf("\n%s is %s, not a journal: nothing done\a\n\n", name, kind);
  out_.reason(dos_name.c_str(), std::string(kind) + " where the journal belongs; remove it or move it away");
}

void ConsolePresenter::journal_not_private(const char* name, const std::string& dos_name, const std::string& owner,
                                           uint32_t mode) {
  char bits[8];
  std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(mode & 07777));
  out_.printf("\n%s may have been written by another account: nothing done\a\n\n", name);
  out_.reason(dos_name.c_str(), "owned by " + owner + " with mode " + bits +
                                    "; a journal is followed only when the account the run works as owns it and no other "
                                    "may write it: if a run of this board left it, give it to that account (chown, chmod "
                                    "600) and run again; removed, an interrupted run's users could be left twice");
}

void ConsolePresenter::recovery_failed(const char* what) { out_.printf("\nRecovery stopped: %s failed\a\n\n", what); }

void ConsolePresenter::recovery_user_file_unreadable(const std::string& path, HostError err) {
  out_.printf("\nRecovery stopped: reading USER.BBS failed\a\n\n");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) {
  const char* words = "";
  switch (why) {
    case SlotsKept::RecordZero: words = " lastread slot left alone: record 0's, which /L never resets"; break;
    case SlotsKept::CalledSince: words = " lastread slots left alone: held by users who called since the interrupted run"; break;
    case SlotsKept::UserFileReplaced:
      words = " lastread slots left alone: USER.BBS was replaced since the interrupted run, and its users hold them";
      break;
  }
  out_.reason(path.c_str(), std::to_string(kept) + words);
}

void ConsolePresenter::recovery_area_gone(const std::string& path) {
  lastread_missing(path.c_str());
  out_.reason(path.c_str(), std::string("gone or replaced since the interrupted run, here and where "
                                        "AREA.DAT puts its area: its slots are not reset"));
}

void ConsolePresenter::recovery_areas_failed(int failed, int total) {
  out_.printf("\nLastread pointers NOT updated in %d of %d message areas", failed, total);
}

void ConsolePresenter::recovery_areas_kept() {
  out_.printf("\nNothing else done: %s keeps those areas for the next run\a\n\n", kJournalName);
}

// ---- The restore ----------------------------------------------------------------

void ConsolePresenter::restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) {
  out_.printf("\nUSER.BBS is not a whole number of records of a size this program accepts\a\n\n");
  std::string why;
  if (!record_size_accepted(record_size)) {
    why = record_size_refusal(record_size);
  } else if (size % record_size != 0) {
    why = torn_file_words(size, record_size);
  } else if (size / record_size > 0xFFFF) {
    why = std::to_string(size / record_size) + " records, more than the 65535 a user file holds";
  } else {
    why = "a record could not be read whole";
  }
  out_.reason(path.c_str(), why);
}

void ConsolePresenter::restore_archive_not_whole(uint32_t record_size) {
  out_.printf("\nUSER.RMV is not a whole number of %d-byte records\a\n\n", static_cast<int>(record_size));
}

void ConsolePresenter::archive_unreadable_whole() { out_.printf("\nUSER.RMV could not be read whole\a"); }

void ConsolePresenter::restore_name_unknown(const std::string& typed, size_t nearest) {
  const std::string shown = shown_typed_text(typed.c_str());
  out_.printf("\nNo archived user is named '%s'", shown.c_str());
  if (nearest > 0) out_.printf("; the nearest archived names:");
  out_.note(shown + ": no archived user of this name" +
            (nearest > 0 ? "; the nearest are listed with their positions" : ""));
}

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

void ConsolePresenter::restore_name_ambiguous(const std::string& typed, size_t users) {
  const std::string shown = shown_typed_text(typed.c_str());
  out_.note(shown + ": names " + std::to_string(users) + " different archived users; choose one with --position");
  out_.printf("\n'%s' names %u different archived users; choose one by its position:", shown.c_str(),
              static_cast<unsigned>(users));
}

// One line per copy, with what tells two users of one name apart.
void ConsolePresenter::restore_candidate(uint64_t position, const uint8_t* record) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  const std::string last_call = iso_date(user_last_call_date(record));
  out_.printf("\n  --position %-5llu %s %-12s last call %-10s %s, archived %s",
              static_cast<unsigned long long>(position), shown_file_field(name.text, 30).c_str(),
              privilege_name(user_priv(record)), last_call.empty() ? "none" : last_call.c_str(),
              shown_file_text(archived_city(record).c_str()).c_str(), archive_date(record).c_str());
}

void ConsolePresenter::restore_position_beyond(uint64_t position, uint64_t archived) {
  const std::string pos = std::to_string(position);
  out_.printf("\nUSER.RMV has no position %s (it holds %llu users)", pos.c_str(),
              static_cast<unsigned long long>(archived));
  out_.note("--position " + pos + ": beyond the end of USER.RMV");
}

void ConsolePresenter::restore_position_holds_other(uint64_t position, const std::string& holds_name,
                                                    const std::string& typed_name) {
  const std::string pos = std::to_string(position);
  const std::string holds = shown_file_text(holds_name.c_str());
  const std::string typed = shown_typed_text(typed_name.c_str());
  out_.printf("\nPosition %s of USER.RMV holds '%s', not '%s'", pos.c_str(), holds.c_str(), typed.c_str());
  out_.note("--position " + pos + "=" + typed + ": position " + pos + " of USER.RMV holds " + holds);
}

void ConsolePresenter::restore_name_active(const std::string& name, uint64_t from, uint32_t user) {
  const std::string shown = shown_file_text(name.c_str());
  out_.printf("\n'%s' (position %llu of USER.RMV) is user %u of USER.BBS already; --allow-duplicate "
              "restores a second user of this name",
              shown.c_str(), static_cast<unsigned long long>(from), static_cast<unsigned>(user));
  out_.note(shown + ": already user " + std::to_string(user) + " of USER.BBS");
}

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

void ConsolePresenter::restore_rename_failed(const std::string& path, HostError err) {
  out_.printf("\nCould not rename USER.RMN -> USER.RMV; run again to finish\a\n\n");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer,
                                         uint32_t old_pointer, size_t copies) {
  out_.printf("\n%s %s (position %llu of USER.RMV) as user %u of USER.BBS, lastread pointer %u",
              preview_ ? "Would restore" : "Restored", shown_file_text(name).c_str(),
              static_cast<unsigned long long>(from), static_cast<unsigned>(user), static_cast<unsigned>(pointer));
  if (pointer != old_pointer) out_.printf(" (%u was taken)", static_cast<unsigned>(old_pointer));
  if (copies > 1) out_.printf("; %u copies leave USER.RMV", static_cast<unsigned>(copies));
}

void ConsolePresenter::restore_finished_user(const std::string& name, uint32_t user) {
  out_.printf("\nThe interrupted restore brought back %s as user %u of USER.BBS", shown_file_text(name.c_str()).c_str(),
              static_cast<unsigned>(user));
}

void ConsolePresenter::restore_finished_instead(const std::string& journal) {
  out_.printf("\nNothing else done: this run finished the interrupted restore\n\n");
  out_.reason(journal.c_str(), std::string("an interrupted restore was finished instead; nobody else was restored"));
}

void ConsolePresenter::restore_done() { out_.printf("\n\n"); }
