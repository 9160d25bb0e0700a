// The words of the steps on the user file: the scan, the rewrite, the
// check and the rotation.
#include <string>

#include "board/identity.h"
#include "board/journal_entry.h"
#include "platform/print_stream.h"
#include "platform/text.h"
#include "report/user_file_words.h"
#include "run/console_presenter.h"
#include "userfile/user_record.h"

namespace {

// Opens with a newline to end the failure message before it and closes with a blank line, as the
// last words of a rewrite that was given up.
const char kOldFileActive[] = "\nOld userfile still active\n\n";

}  // namespace

// ---- The scan -------------------------------------------------------------------

// The scan's headline for a USER.BBS it cannot take.
void ConsolePresenter::old_file_unopenable(const std::string& path) {
  out_.printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
}

// Picks one of three reasons under the same headline. The order counts: a kept USER.TMP is
// mentioned first, because whoever deletes it may lose the only new user file, and that outweighs
// a hint about the directory.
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
    // The path names a directory, or the error is not a missing file, so the system's own words
    // are enough.
    out_.reason(path.c_str(), err);
  }
}

// Uses the same headline as a file that cannot be opened; the words "read error:" in the reason
// are what tells the two apart.
void ConsolePresenter::user_file_unreadable(const std::string& path, HostError err) {
  old_file_unopenable(path);
  out_.reason(path.c_str(), std::string("read error: ") + err.words());
}

// The headline gives the number of records and the limit. The reason adds the record size, from
// which a reader can see whether the file is really that long or its record size is wrong.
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
  // The sort key is turned into an unsigned 32-bit value before it is widened. Without that step a
  // negative key would print 16 hex digits where long has 64 bits; with it, -1 shows as FFFFFFFF
  // and the columns hold. The days away stay signed, as they may be negative.
  out_.printf("\n%4d %-6.6s %08lX times=%-4u away=%-4d %08lX %s", static_cast<int>(record_no),
              privilege_name(user_priv(record)), static_cast<unsigned long>(user_keys(record)),
              static_cast<unsigned>(user_times(record)), static_cast<int>(days_away),
              static_cast<unsigned long>(static_cast<uint32_t>(sort_key)), shown_file_field(name.text, 25).c_str());
}

void ConsolePresenter::sort_memory_short() { out_.printf("\nNot enough memory for sort-array\n\n"); }

// Here records is the number expected and read the number that arrived. The headline gives both,
// and the chain below looks for the cause in the file's length and record size.
void ConsolePresenter::user_file_corrupt(const std::string& path, uint32_t records, uint32_t read,
                                         uint64_t file_size, uint32_t record_size) {
  out_.printf("\nUserfile seems to be corrupt\a");
  out_.printf("\nSize=%d, but only %d records could be read", static_cast<int>(records), static_cast<int>(read));
  terminated();
  std::string why;
  // Tested first, since an empty file holds no records whose size could be blamed.
  if (file_size == 0) {
    why = "the file is empty";
  } else if (read == file_size / record_size && file_size % record_size != 0) {
    // All whole records were read and some bytes are left over. A file of 1050 bytes with records
    // of 100 gives read 10 and a rest of 50, so the tail is torn and the records before it are not
    // to blame.
    why = torn_file_words(file_size, record_size);
  } else if (!record_size_accepted(record_size)) {
    why = record_size_refusal(record_size);
  } else {
    // Records count from 0 here, so the number of records read is also the number of the first one
    // that failed: after records 0 to 9, read is 10 and record 10 is named.
    why = "record " + std::to_string(read) + " cannot be read whole";
  }
  out_.reason(path.c_str(), why);
}

// The headline speaks only of a size that is too small; record_size_refusal words the reason from
// the size itself.
void ConsolePresenter::record_size_refused(const std::string& path, uint32_t record_size) {
  out_.printf("\nRecord size %d too small, at least %d needed\a", static_cast<int>(record_size),
              static_cast<int>(kSmallestRecordSize));
  out_.reason(path.c_str(), record_size_refusal(record_size));
  terminated();
}

// ---- The rewrite ----------------------------------------------------------------

void ConsolePresenter::archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) {
  // The line stays open after this, and each protection that holds adds its own words, so a user
  // with several of them shows them all one after another.
  out_.printf("\nArchiving of (#%u) %s  suppressed because of:\n", static_cast<unsigned>(record_no),
              shown_file_text(name).c_str());
  if (held.balance) {
    const uint16_t b = held.balance_hundredths;
    // The balance is kept in hundredths: 1234 prints as 12.34. The precision in %2.2d pads with a
    // zero, so 5 prints as 0.05 and not as 0.5.
    out_.printf(" Netmail balance (%.1d.%2.2d)", static_cast<int>(b / 100u), static_cast<int>(b % 100u));
  }
  if (held.permanent) out_.printf(" 'permanent'-status");
  if (held.keys) {
    out_.printf(" Key/Locks: ");
    for (int j = 0; j < 32; ++j) {
      // Bit j stands for the character at place j of key_characters, so that table needs at least
      // 32 entries. The 1u keeps the shift unsigned, which bit 31 requires.
      if (held.key_bits & (1u << j)) out_.printf("%c", key_characters[j]);
    }
  }
}

// The headline has the fixed name USER.TMP, while the reason has the path that was really tried,
// which shows the directory as well.
void ConsolePresenter::new_file_unopenable(const std::string& path, HostError err) {
  out_.printf("\nCould not open <NEW> ORLENTA userfile - %s -\n", "USER.TMP");
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::archive_unopenable(const std::string& path, HostError err) {
  out_.printf("\nCould not open file with archived users: - %s -\n", "USER.RMV");
  out_.reason(path.c_str(), err);
}

// Reports the length in bytes, so the leftover part can be worked out from the record size in the
// headline.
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

// Takes no path and no error, so it is a bare headline. The scan's message for an unreadable file,
// user_file_unreadable, gives a cause as well.
void ConsolePresenter::user_file_unreadable_in_rewrite() { out_.printf("\nCould not read USER.BBS\a"); }

// Same words as archive_unwritable, but without an error to pass on, so no reason line follows.
void ConsolePresenter::archive_unsynced() { out_.printf("\nCould not write USER.RMV\a"); }

void ConsolePresenter::interrupted() { out_.printf("\nInterrupted\a"); }

// Kept apart from the failure messages, which do not say which user file is now valid; the caller
// adds this line where the old one still is.
void ConsolePresenter::old_file_in_force() { out_.printf("%s", kOldFileActive); }

void ConsolePresenter::rewrite_started() { out_.printf("\nCreating new userfile"); }

// The printer names stand for the spooler, which is what failed then.
void ConsolePresenter::listing_unopenable(const std::string& file, HostError err) {
  out_.printf("\nCould not open PRINTfile, print-request ignored");
  // For a printer there is no file whose path would help, so the error is put down to lp in a
  // note. A real file gets the usual reason line with its name.
  if (is_printer_name(file.c_str())) {
    out_.note(std::string("lp: ") + err.words());
  } else {
    out_.reason(file.c_str(), err);
  }
}

// Some of the listing was written, unlike with listing_unopenable, so the words warn against
// taking it for a full one. Printer and file are told apart in the same way.
void ConsolePresenter::listing_incomplete(const std::string& file, const std::string& why) {
  if (is_printer_name(file.c_str())) {
    out_.note(shown_typed_text(("lp: the listing is incomplete: " + why).c_str()));
  } else {
    out_.reason(file.c_str(), "the listing is incomplete: " + why);
  }
}

// A listing describes the new user file, so when that file does not come into force the listing
// would show users in an order that is not the board's.
void ConsolePresenter::listing_dropped(const std::string& file) {
  out_.reason(file.c_str(), "the listing of this run is not kept, since its user file did not come into force; "
                            "an earlier listing stays as it was");
}

// Here the failure lies in giving the new listing its name, whereas listing_dropped tells of one
// that was given up because of the user file. In both cases the earlier listing remains.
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

// When measured is false the value in whole means nothing; it is not printed then, and the reason
// says that the length is unknown.
void ConsolePresenter::new_file_wrong_length(const std::string& path, bool measured, uint64_t whole,
                                             uint32_t written) {
  out_.printf("\nNew userfile - %s - incorrect length,\a", "USER.TMP");
  out_.printf("\n'disk full' is most probable cause,");
  out_.printf("\nOld userfile still active");
  out_.printf("\nSolve problem and rerun %s\n\n", program_name);
  // With 812 whole records found and 900 written the reason reads "812 whole records, 900
  // written". The second choice is made a std::string so that both sides have the same type.
  out_.reason(path.c_str(), measured ? std::to_string(whole) + " whole records, " + std::to_string(written) + " written"
                                     : std::string("could not be flushed or measured"));
}

void ConsolePresenter::user_file_changed_meanwhile(const std::string& path) {
  out_.printf("\nUSER.BBS was changed during the run\a");
  out_.reason(path.c_str(), std::string("written by another program since it was read"));
}

// The names from and to are the short ones for the console; from_path is the full path of the file
// that could not be renamed and goes to the reason line.
void ConsolePresenter::rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) {
  out_.printf("\nError renaming %s -> %s", from, to);
  out_.reason(from_path.c_str(), err);
}

// Worded as a warning, not as a failure: it does not say that the run stopped or that the old file
// is still active.
void ConsolePresenter::user_dir_unflushed() { out_.printf("\nWarning: could not flush the user directory"); }

void ConsolePresenter::new_file_in_force(uint64_t users) {
  out_.printf("\nNew userfile contains %d active users\n", static_cast<int>(users));
}

// The one message here that starts without a newline, so the output before it must have ended its
// line, as pass_failed does with its two newlines.
void ConsolePresenter::areas_left_for_next_run() {
  out_.printf("%s keeps those areas: the next run resets them first\n\n", kJournalName);
}
