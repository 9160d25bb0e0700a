#include "engine/rotate.h"

#include <string>

#include "engine/journal.h"
#include "engine/recovery.h"
#include "platform/console.h"
#include "platform/host.h"
#include "run/identity.h"
#include "run/options.h"
#include "run/run_state.h"
#include "userfile/user_files.h"

namespace {

// Size of USER.TMP once it is on stable storage; false when either fails
// or the name no longer holds the file this run wrote.
bool measure_new_file(const std::string& tmp_path, uint64_t* size) {
  HostFile tmp;
  if (host_open(tmp_path.c_str(), OpenMode::ReadNoLink, &tmp) != 0) return false;
  FileId id;
  bool ok = host_file_id(&tmp, &id) == 0 && same_file(id, run_journal.entry.tmp) && host_sync(&tmp) == 0 &&
            host_size(&tmp, size) == 0;
  // Its final size and time go into the journal: an inode number alone
  // may come back on another file.
  if (ok) ok = host_file_id(&tmp, &run_journal.entry.tmp) == 0;
  host_close(&tmp);
  return ok;
}

// Renames and reports a failure; true when the rename went through.
bool rename_reported(const char* from, const char* to) {
  const int err = host_rename(user_file(from).c_str(), user_file(to).c_str());
  if (err == 0) return true;
  console_printf("\nError renaming %s -> %s", from, to);
  console_reason(user_file(from).c_str(), err);
  return false;
}

// The old user file is in force: the users this run archived go back out
// of USER.RMV, where they would otherwise be twice, and the journal goes.
void undo_archiving() {
  bool cut = false;
  if (run_settings.test_mode == 0 && cut_back_archive(run_journal.entry, &cut) != 0) {
    // Left to the next run, which finds the journal and cuts it back.
    journal_keep();
    return;
  }
  journal_discard();
}

void empty_new_file(const std::string& tmp_path) {
  HostFile tmp;
  if (host_open(tmp_path.c_str(), OpenMode::AppendExisting, &tmp) != 0) return;
  FileId id;
  if (host_file_id(&tmp, &id) == 0 && same_file(id, run_journal.entry.tmp)) host_truncate(&tmp, 0);
  host_close(&tmp);
}

}  // namespace

int check_and_rotate() {
  const std::string dir = run_settings.user_dir;
  const std::string tmp_path = user_file("USER.TMP");
  uint64_t size = 0;
  const bool measured = measure_new_file(tmp_path, &size);
  const uint64_t n = size / run_counters.record_size;
  if (!measured || n != run_counters.rewritten_count) {
    console_printf("\nNew userfile - %s - incorrect length,\a", "USER.TMP");
    console_printf("\n'disk full' is most probable cause,");
    console_printf("\nOld userfile still active");
    console_printf("\nSolve problem and rerun %s\n\n", program_name);
    console_reason(tmp_path.c_str(), measured ? std::to_string(n) + " whole records, " +
                                                    std::to_string(run_counters.rewritten_count) + " written"
                                              : std::string("could not be flushed or measured"));
    undo_archiving();
    return 3;
  }
  // A board node that wrote USER.BBS since the scan (a new caller, say)
  // would lose that change in USER.BAK.
  FileId now;
  if (host_name_id(user_file("USER.BBS").c_str(), &now) != 0 || !same_version(now, run_journal.entry.bbs)) {
    console_printf("\nUSER.BBS was changed during the run\a");
    console_reason(user_file("USER.BBS").c_str(), std::string("written by another program since it was read"));
    console_printf("\nOld userfile still active\n\n");
    host_remove(tmp_path.c_str());
    undo_archiving();
    return 10;
  }
  if (const int signal_number = host_signal_caught()) {
    interrupted_signal = signal_number;
    console_printf("\nInterrupted\a");
    console_printf("\nOld userfile still active\n\n");
    empty_new_file(tmp_path);
    undo_archiving();
    return kInterrupted;
  }
  bool rotated = true;
  if (run_settings.test_mode == 0) {
    if (const int err = journal_write(JournalStage::Rotate)) {
      console_printf("\nCould not write %s\a", kJournalName);
      console_reason(user_file(kJournalName).c_str(), err);
      console_printf("\nOld userfile still active\n\n");
      empty_new_file(tmp_path);
      undo_archiving();
      return 7;
    }
    // From here on the journal finishes the rotation: a stop would only
    // leave more for the next run to do.
    host_signals_discard();
    host_remove(user_file("USER.BAK").c_str());
    const bool backed_up = rename_reported("USER.BBS", "USER.BAK");
    const bool replaced = rename_reported("USER.TMP", "USER.BBS");
    rotated = backed_up && replaced;
    // Without a new USER.BBS the old one must come back into force.
    const bool restored = backed_up ? !replaced && rename_reported("USER.BAK", "USER.BBS") : !replaced;
    if (host_sync_dir(dir.c_str()) != 0) console_printf("\nWarning: could not flush the user directory");
    if (!rotated) {
      if (restored) {
        undo_archiving();
      } else {
        journal_keep();  // the next run finishes the rotation
      }
    }
  }
  console_printf("\nNew userfile contains %d active users\n", static_cast<int>(n));
  return rotated ? 0 : 4;
}
