#include "engine/recovery.h"

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "lastread/slot_reset.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/text.h"
#include "run/options.h"
#include "userfile/user_files.h"

namespace {

// A journal larger than this was not written by a run of this program.
constexpr uint64_t kMaxJournalBytes = 64u << 20;

// A recovery line; in test mode announced instead of done.
void step_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void step_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (run_settings.test_mode > 0 && !text.empty() && text[0] == '\n') {
    console_printf("\nWould: %s", text.c_str() + 1);
  } else {
    console_printf("%s", text.c_str());
  }
}

void advise() {
  console_printf("\nNothing was changed. Put back the files as the interrupted run left them, or check");
  console_printf("\nUSER.BBS, USER.BAK, USER.TMP and USER.RMV by hand and then remove %s\n\n", kJournalName);
}

int mismatch(const char* what) {
  console_printf("\n%s does not match %s\a", kJournalName, what);
  advise();
  return 2;
}

int stopped(const char* what) {
  console_printf("\nRecovery stopped: %s failed\a\n\n", what);
  return 2;
}

struct Name {
  std::string dos;
  FileId id;
  bool exists = false;
};

Name look(const char* file) {
  Name n;
  n.dos = user_file(file);
  n.exists = host_name_id(n.dos.c_str(), &n.id) == 0;
  return n;
}

bool is(const Name& n, const FileId& recorded) { return n.exists && recorded.ino != 0 && same_file(n.id, recorded); }

// The same file, still of the size and time recorded: a rename keeps both,
// while an inode number freed and given to a new file would not.
bool is_as_left(const Name& n, const FileId& recorded) {
  return is(n, recorded) && n.id.size == recorded.size && n.id.mtime_ns == recorded.mtime_ns;
}

// Before the rotation: the archive back to its former length, the
// unfinished USER.TMP gone.
int undo_archive_stage(const JournalEntry& e) {
  const Name rmv = look("USER.RMV");
  const Name tmp = look("USER.TMP");
  if (e.rmv.ino != 0 && (!is(rmv, e.rmv) || rmv.id.size < e.rmv_length)) return mismatch("USER.RMV");
  const bool cut = e.rmv.ino != 0 && rmv.id.size > e.rmv_length;
  const bool remove_tmp = is(tmp, e.tmp);
  if (run_settings.test_mode > 0) {
    if (cut) step_line("\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(e.rmv_length / e.record_size));
    if (remove_tmp) step_line("\n  USER.TMP removed");
    return 2;
  }
  if (cut) {
    bool done = false;
    if (cut_back_archive(e, &done) != 0) return stopped("cutting back USER.RMV");
    step_line("\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(e.rmv_length / e.record_size));
  }
  if (remove_tmp) {
    if (host_remove(tmp.dos.c_str()) != 0) return stopped("removing USER.TMP");
    step_line("\n  USER.TMP removed");
  }
  return 0;
}

enum class Move { RemoveTmpName, RemoveBbsName, RemoveBak, BbsToBak, TmpToBbs };

// From the rotation on: which moves finish it, from the names' state.
int plan_rotation(const JournalEntry& e, std::vector<Move>* moves) {
  const Name bbs = look("USER.BBS");
  const Name bak = look("USER.BAK");
  const Name tmp = look("USER.TMP");
  if (is_as_left(bbs, e.tmp)) {
    // Rotated; a second name left by a rename done as link and unlink.
    if (is(tmp, e.tmp)) moves->push_back(Move::RemoveTmpName);
    return 0;
  }
  if (!is_as_left(tmp, e.tmp)) return mismatch("USER.TMP");
  if (is(bbs, e.bbs)) {
    // Still in force: it must be as the run left it, or a caller added
    // since would be lost in USER.BAK.
    if (!is_as_left(bbs, e.bbs)) return mismatch("USER.BBS");
    if (is(bak, e.bbs)) {
      moves->push_back(Move::RemoveBbsName);
    } else {
      if (bak.exists) moves->push_back(Move::RemoveBak);
      moves->push_back(Move::BbsToBak);
    }
  } else if (bbs.exists || !is_as_left(bak, e.bbs)) {
    return mismatch(bbs.exists ? "USER.BBS" : "USER.BAK");
  }
  moves->push_back(Move::TmpToBbs);
  return 0;
}

int finish_rotation(const JournalEntry& e, const std::string& dir) {
  std::vector<Move> moves;
  if (int code = plan_rotation(e, &moves)) return code;
  const bool test = run_settings.test_mode > 0;
  for (Move m : moves) {
    const char* from = nullptr;
    const char* to = nullptr;
    int err = 0;
    switch (m) {
      case Move::RemoveTmpName:
      case Move::TmpToBbs: from = "USER.TMP"; to = "USER.BBS"; break;
      case Move::RemoveBbsName:
      case Move::BbsToBak: from = "USER.BBS"; to = "USER.BAK"; break;
      case Move::RemoveBak: break;
    }
    if (!test) {
      switch (m) {
        case Move::RemoveTmpName: err = host_remove(user_file("USER.TMP").c_str()); break;
        case Move::RemoveBbsName: err = host_remove(user_file("USER.BBS").c_str()); break;
        case Move::RemoveBak: err = host_remove(user_file("USER.BAK").c_str()); break;
        case Move::BbsToBak:
        case Move::TmpToBbs: err = host_rename(user_file(from).c_str(), user_file(to).c_str()); break;
      }
      if (err != 0) {
        return stopped(m == Move::RemoveBak ? "removing USER.BAK" : m == Move::BbsToBak ? "renaming USER.BBS" : "renaming USER.TMP");
      }
    }
    if (m != Move::RemoveBak) step_line("\n  Renamed %s -> %s", from, to);
  }
  if (test) return 0;
  if (!moves.empty() && host_sync_dir(dir.c_str()) != 0) return stopped("flushing the user directory");
  return 0;
}

// A restore that had not replaced USER.RMV: the users it appended go again.
int undo_restore(const JournalEntry& e) {
  const Name bbs = look("USER.BBS");
  const Name rmn = look("USER.RMN");
  if (!is(look("USER.RMV"), e.rmv)) return mismatch("USER.RMV");
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs.size || bbs.id.size > e.bbs_length) return mismatch("USER.BBS");
  const bool cut = bbs.id.size > e.bbs.size;
  if (cut) {
    if (run_settings.test_mode == 0) {
      HostFile file;
      int err = host_open(bbs.dos.c_str(), OpenMode::AppendExisting, &file);
      if (err == 0) err = host_truncate(&file, e.bbs.size);
      if (err == 0) err = host_sync(&file);
      host_close(&file);
      if (err != 0) return stopped("cutting back USER.BBS");
    }
    step_line("\n  USER.BBS cut back to %lu records", static_cast<unsigned long>(e.bbs.size / e.record_size));
  }
  if (rmn.exists) {
    if (run_settings.test_mode == 0 && host_remove(rmn.dos.c_str()) != 0) return stopped("removing USER.RMN");
    step_line("\n  USER.RMN removed");
  }
  return run_settings.test_mode > 0 ? 2 : 0;
}

// A restore whose USER.RMN was complete: it takes the place of USER.RMV.
int finish_restore(const JournalEntry& e) {
  const Name bbs = look("USER.BBS");
  const Name rmn = look("USER.RMN");
  const Name rmv = look("USER.RMV");
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return mismatch("USER.BBS");
  if (is_as_left(rmv, e.tmp)) return 0;
  if (!is_as_left(rmn, e.tmp) || !is(rmv, e.rmv)) return mismatch("USER.RMN");
  if (run_settings.test_mode == 0) {
    if (host_replace(rmn.dos.c_str(), rmv.dos.c_str()) != 0) return stopped("renaming USER.RMN");
    if (host_sync_dir(run_settings.user_dir) != 0) return stopped("flushing the user directory");
  }
  step_line("\n  Renamed %s -> %s", "USER.RMN", "USER.RMV");
  return 0;
}

// The lastread pass again, from the journal's own list of files.
int redo_lastread(const JournalEntry& e) {
  if (e.areas.empty()) return 0;
  if (run_settings.test_mode > 0) {
    step_line("\n  Lastread slots reset in %d message areas", static_cast<int>(e.areas.size()));
    return 0;
  }
  std::vector<uint64_t> bitmap = e.pointers;
  bitmap.resize(kPointerWords, 0);
  int done = 0;
  int failed = 0;
  PendingSync pending;
  for (const JournalArea& area : e.areas) {
    const SlotReset r = zero_lastread_slots(area.path.c_str(), area.width, bitmap.data(), &pending);
    if (r == SlotReset::Done) ++done;
    if (r == SlotReset::Failed) ++failed;
  }
  const int unflushed = finish_pending_sync(&pending);
  done -= unflushed;
  failed += unflushed;
  step_line("\n  Lastread slots reset in %d message areas", done);
  if (failed > 0) {
    console_printf("\nLastread pointers NOT updated in %d of %d message areas", failed,
                   static_cast<int>(e.areas.size()));
    return 9;
  }
  return 0;
}

// Reads the journal whole; false when it cannot be one of ours.
bool read_journal(const std::string& name, std::vector<uint8_t>* bytes) {
  HostFile file;
  if (host_open(name.c_str(), OpenMode::ReadNoLink, &file) != 0) return false;
  FileId id;
  uint64_t size = 0;
  bool ok = host_file_id(&file, &id) == 0 && id.regular() && host_size(&file, &size) == 0 && size <= kMaxJournalBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    ok = host_read_at(&file, bytes->data(), bytes->size(), 0, &got) == 0 && got == size;
  }
  host_close(&file);
  return ok;
}

}  // namespace

int cut_back_archive(const JournalEntry& entry, bool* cut) {
  *cut = false;
  if (entry.rmv.ino == 0) return 0;
  const std::string name = user_file("USER.RMV");
  HostFile rmv;
  if (int err = host_open(name.c_str(), OpenMode::AppendExisting, &rmv)) return err;
  FileId id;
  int err = host_file_id(&rmv, &id);
  if (err == 0 && !same_file(id, entry.rmv)) err = ESTALE;
  if (err == 0 && id.size < entry.rmv_length) err = ESTALE;
  if (err == 0 && id.size > entry.rmv_length) {
    err = host_truncate(&rmv, entry.rmv_length);
    if (err == 0) err = host_sync(&rmv);
    *cut = err == 0;
  }
  host_close(&rmv);
  return err;
}

int recover_interrupted_run() {
  const std::string dir = run_settings.user_dir;
  const std::string name = user_file(kJournalName);
  FileId found;
  if (host_name_id(name.c_str(), &found) == ENOENT) return 0;
  std::vector<uint8_t> bytes;
  JournalEntry e;
  const JournalRead read = read_journal(name, &bytes) ? journal_decode(bytes.data(), bytes.size(), &e)
                                                      : JournalRead::Foreign;
  const bool test = run_settings.test_mode > 0;
  if (read == JournalRead::Empty) {
    // Created, but nothing it protects had begun.
    if (!test) {
      host_remove(name.c_str());
      host_sync_dir(dir.c_str());
    }
    return 0;
  }
  if (read == JournalRead::Foreign) {
    console_printf("\n%s is not a journal this program wrote\a", kJournalName);
    advise();
    return 2;
  }
  step_line("\nRecovering an interrupted run");
  FileId here;
  if (host_name_id(dir.c_str(), &here) != 0 || !same_file(here, e.dir)) return mismatch("this user directory");
  int code = 0;
  switch (e.stage) {
    case JournalStage::Archive: code = undo_archive_stage(e); break;
    case JournalStage::Rotate: code = finish_rotation(e, dir); break;
    case JournalStage::Restore: code = undo_restore(e); break;
    case JournalStage::RestoreRename: code = finish_restore(e); break;
  }
  if (code != 0) return code;
  if (e.stage == JournalStage::Rotate || e.stage == JournalStage::RestoreRename) code = redo_lastread(e);
  if (test) return 2;
  const bool removed_names = e.stage == JournalStage::Archive || e.stage == JournalStage::Restore;
  if (removed_names && host_sync_dir(dir.c_str()) != 0) return stopped("flushing the user directory");
  if (host_remove(name.c_str()) != 0 || host_sync_dir(dir.c_str()) != 0) return stopped("removing the journal");
  return code;
}
