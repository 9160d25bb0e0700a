#include "engine/recovery.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "lastread/slot_reset.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/text.h"

namespace {


// A recovery line; in test mode announced instead of done.
void step_line(const RunContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void step_line(const RunContext& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (ctx.settings.test_mode > 0 && !text.empty() && text[0] == '\n') {
    console_printf("\nWould: %s", text.c_str() + 1);
  } else {
    console_printf("%s", text.c_str());
  }
}

void advise() {
  console_printf("\nNothing was changed. Put back the files as the interrupted run left them, or check");
  console_printf("\nUSER.BBS, USER.BAK, USER.TMP and USER.RMV by hand and then remove %s\n\n", kJournalName);
}

// The files fit no state the journal allows: nothing is touched. `file`
// is the one that gave it away ("" for the user directory).
ExitCode mismatch(const RunContext& ctx, const char* file) {
  console_printf("\nRecovery stopped: the user files do not match %s\a", kJournalName);
  if (file[0] == '\0') {
    console_reason(ctx.settings.user_dir, std::string("not the directory DRAVELOK.JNL was written in"));
  } else {
    console_reason(user_file(ctx, file).c_str(), std::string("missing, or not the file DRAVELOK.JNL recorded"));
  }
  advise();
  return ExitCode::Refused;
}

ExitCode stopped(const char* what) {
  console_printf("\nRecovery stopped: %s failed\a\n\n", what);
  return ExitCode::Refused;
}

struct Name {
  std::string dos;
  FileId id;
  bool exists = false;
};

Name look(const RunContext& ctx, const char* file) {
  Name n;
  n.dos = user_file(ctx, file);
  n.exists = !host_name_id(n.dos.c_str(), &n.id);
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
ExitCode undo_archive_stage(RunContext& ctx, const JournalEntry& e) {
  const Name rmv = look(ctx, "USER.RMV");
  const Name tmp = look(ctx, "USER.TMP");
  // The run had not rotated: USER.BBS must still be the file it scanned,
  // or the archived users may be nowhere else but in USER.RMV.
  if (!is(look(ctx, "USER.BBS"), e.bbs)) return mismatch(ctx, "USER.BBS");
  if (e.rmv.ino != 0 && (!is(rmv, e.rmv) || rmv.id.size < e.rmv_length)) return mismatch(ctx, "USER.RMV");
  const bool cut = e.rmv.ino != 0 && rmv.id.size > e.rmv_length;
  const bool remove_tmp = is(tmp, e.tmp);
  if (ctx.settings.test_mode > 0) {
    if (cut) step_line(ctx, "\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(e.rmv_length / e.record_size));
    if (remove_tmp) step_line(ctx, "\n  USER.TMP removed");
    return ExitCode::Refused;
  }
  if (cut) {
    bool done = false;
    if (cut_back_archive(ctx, e, &done)) return stopped("cutting back USER.RMV");
    step_line(ctx, "\n  USER.RMV cut back to %lu records", static_cast<unsigned long>(e.rmv_length / e.record_size));
  }
  if (remove_tmp) {
    if (host_remove(tmp.dos.c_str())) return stopped("removing USER.TMP");
    step_line(ctx, "\n  USER.TMP removed");
  }
  return ExitCode::Ok;
}

enum class Move { RemoveTmpName, RemoveBbsName, RemoveBak, BbsToBak, TmpToBbs };

// From the rotation on: which moves finish it, from the names' state.
ExitCode plan_rotation(const RunContext& ctx, const JournalEntry& e, std::vector<Move>* moves) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name bak = look(ctx, "USER.BAK");
  const Name tmp = look(ctx, "USER.TMP");
  if (is_as_left(bbs, e.tmp)) {
    // Rotated; a second name left by a rename done as link and unlink.
    if (is(tmp, e.tmp)) moves->push_back(Move::RemoveTmpName);
    return ExitCode::Ok;
  }
  if (!is_as_left(tmp, e.tmp)) return mismatch(ctx, "USER.TMP");
  if (is(bbs, e.bbs)) {
    // Still in force: it must be as the run left it, or a caller added
    // since would be lost in USER.BAK.
    if (!is_as_left(bbs, e.bbs)) return mismatch(ctx, "USER.BBS");
    if (is(bak, e.bbs)) {
      moves->push_back(Move::RemoveBbsName);
    } else {
      if (bak.exists) moves->push_back(Move::RemoveBak);
      moves->push_back(Move::BbsToBak);
    }
  } else if (bbs.exists || !is_as_left(bak, e.bbs)) {
    return mismatch(ctx, bbs.exists ? "USER.BBS" : "USER.BAK");
  }
  moves->push_back(Move::TmpToBbs);
  return ExitCode::Ok;
}

// The names a move works on, and what it is called when it fails.
struct MoveNames {
  const char* from;
  const char* to;  // null for a removal of `from`
  const char* failure;
};

MoveNames names_of(Move m) {
  switch (m) {
    case Move::RemoveTmpName: return {"USER.TMP", nullptr, "renaming USER.TMP"};
    case Move::TmpToBbs: return {"USER.TMP", "USER.BBS", "renaming USER.TMP"};
    case Move::RemoveBbsName: return {"USER.BBS", nullptr, "renaming USER.BBS"};
    case Move::BbsToBak: return {"USER.BBS", "USER.BAK", "renaming USER.BBS"};
    case Move::RemoveBak: return {"USER.BAK", nullptr, "removing USER.BAK"};
  }
  return {"", nullptr, ""};
}

ExitCode finish_rotation(RunContext& ctx, const JournalEntry& e) {
  std::vector<Move> moves;
  if (const ExitCode code = plan_rotation(ctx, e, &moves); code != ExitCode::Ok) return code;
  const bool test = ctx.settings.test_mode > 0;
  for (Move m : moves) {
    const MoveNames n = names_of(m);
    if (!test) {
      const std::string from = user_file(ctx, n.from);
      const HostError err = n.to != nullptr ? host_rename(from.c_str(), user_file(ctx, n.to).c_str())
                                            : host_remove(from.c_str());
      if (err) return stopped(n.failure);
    }
    // A second name left by a rename done as link and unlink is the end
    // of that rename, and told as it.
    if (m == Move::RemoveTmpName) step_line(ctx, "\n  Renamed %s -> %s", "USER.TMP", "USER.BBS");
    if (m == Move::RemoveBbsName) step_line(ctx, "\n  Renamed %s -> %s", "USER.BBS", "USER.BAK");
    if (n.to != nullptr) step_line(ctx, "\n  Renamed %s -> %s", n.from, n.to);
  }
  if (test) return ExitCode::Ok;
  if (!moves.empty() && host_sync_dir(ctx.settings.user_dir)) return stopped("flushing the user directory");
  return ExitCode::Ok;
}

// A restore that had not replaced USER.RMV: the users it appended go again.
ExitCode undo_restore(RunContext& ctx, const JournalEntry& e) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  if (!is(look(ctx, "USER.RMV"), e.rmv)) return mismatch(ctx, "USER.RMV");
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs.size || bbs.id.size > e.bbs_length) return mismatch(ctx, "USER.BBS");
  const bool test = ctx.settings.test_mode > 0;
  if (bbs.id.size > e.bbs.size) {
    if (!test && cut_back_user_file(bbs.dos, e.bbs.size)) return stopped("cutting back USER.BBS");
    step_line(ctx, "\n  USER.BBS cut back to %lu records", static_cast<unsigned long>(e.bbs.size / e.record_size));
  }
  if (rmn.exists) {
    if (!test && host_remove(rmn.dos.c_str())) return stopped("removing USER.RMN");
    step_line(ctx, "\n  USER.RMN removed");
  }
  return test ? ExitCode::Refused : ExitCode::Ok;
}

// The users of a restore are back: the run learns which records of
// USER.BBS they are, while USER.BBS is still the file they were appended to.
void note_restore_finished(RunContext& ctx, const JournalEntry& e, const Name& bbs) {
  ctx.restore_finished = true;
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return;
  ctx.restored_from = e.bbs.size;
  ctx.restored_to = e.bbs_length;
}

// A restore whose USER.RMN was complete: it takes the place of USER.RMV.
ExitCode finish_restore(RunContext& ctx, const JournalEntry& e) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  const Name rmv = look(ctx, "USER.RMV");
  if (is(bbs, e.bbs) && bbs.id.size == e.bbs.size && is(rmv, e.rmv) && rmv.id.size == e.rmv_length) {
    // The restore's own rollback took the users off USER.BBS again after
    // this entry was written: USER.RMV still holds them, so USER.RMN must
    // never replace it.
    if (rmn.exists) {
      if (ctx.settings.test_mode == 0 && host_remove(rmn.dos.c_str())) return stopped("removing USER.RMN");
      step_line(ctx, "\n  USER.RMN removed");
    }
    return ExitCode::Ok;
  }
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return mismatch(ctx, "USER.BBS");
  note_restore_finished(ctx, e, bbs);
  if (is_as_left(rmv, e.tmp)) return ExitCode::Ok;
  if (!is_as_left(rmn, e.tmp) || !is(rmv, e.rmv)) return mismatch(ctx, "USER.RMN");
  if (ctx.settings.test_mode == 0) {
    if (host_replace(rmn.dos.c_str(), rmv.dos.c_str())) return stopped("renaming USER.RMN");
    if (host_sync_dir(ctx.settings.user_dir)) return stopped("flushing the user directory");
  }
  step_line(ctx, "\n  Renamed %s -> %s", "USER.RMN", "USER.RMV");
  return ExitCode::Ok;
}

// The lastread pass again, from the journal's own list of files. The
// areas that fail again are added to *failed.
void redo_lastread(RunContext& ctx, const JournalEntry& e, std::vector<JournalArea>* failed) {
  if (e.areas.empty()) return;
  if (ctx.settings.test_mode > 0) {
    step_line(ctx, "\n  Lastread slots reset in %d message areas", static_cast<int>(e.areas.size()));
    return;
  }
  std::vector<uint64_t> bitmap = e.pointers;
  bitmap.resize(kPointerWords, 0);
  std::vector<size_t> done;
  std::vector<size_t> lost;
  PendingSync pending;
  for (size_t i = 0; i < e.areas.size(); ++i) {
    const JournalArea& area = e.areas[i];
    const SlotReset r = zero_lastread_slots(area.path.c_str(), ExpectedFile{area.id, area.known}, area.width,
                                            bitmap.data(), i, &pending);
    if (r == SlotReset::Done) done.push_back(i);
    if (r == SlotReset::Failed) lost.push_back(i);
  }
  std::vector<size_t> unflushed;
  finish_pending_sync(&pending, &unflushed);
  lost.insert(lost.end(), unflushed.begin(), unflushed.end());
  step_line(ctx, "\n  Lastread slots reset in %d message areas", static_cast<int>(done.size() - unflushed.size()));
  for (size_t i : lost) failed->push_back(e.areas[i]);
  if (!lost.empty()) {
    console_printf("\nLastread pointers NOT updated in %d of %d message areas", static_cast<int>(lost.size()),
                   static_cast<int>(e.areas.size()));
  }
}

// Areas the recovery could not reset stay in the journal, and nothing
// else is done until they are: a later run would need the journal's name.
ExitCode keep_failed_areas(RunContext& ctx, const JournalEntry& e, std::vector<JournalArea> failed) {
  JournalEntry left = e;
  left.stage = JournalStage::Lastread;
  left.areas = std::move(failed);
  // Should this not be written, the last entry names these areas and more.
  (void)journal_append_found(ctx, left);
  ctx.areas_pending = true;
  console_printf("\nNothing else done: %s keeps those areas for the next run\a\n\n", kJournalName);
  return ExitCode::LastreadFailed;
}

// Reads the journal whole; false when it cannot be one of ours.
bool read_journal(const std::string& name, std::vector<uint8_t>* bytes) {
  HostFile file;
  if (host_open(name.c_str(), OpenMode::ReadNoLink, &file)) return false;
  FileId id;
  uint64_t size = 0;
  if (host_file_id(&file, &id) || !id.regular() || host_size(&file, &size) || size > kMaxJournalBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  size_t got = 0;
  return !host_read_at(&file, bytes->data(), bytes->size(), 0, &got) && got == size;
}

// A journal without one good entry: nothing can be known of the run
// that wrote it, so nothing is touched.
ExitCode unreadable_journal(const RunContext& ctx) {
  console_printf("\nRecovery stopped: the user files do not match %s\a", kJournalName);
  console_reason(user_file(ctx, kJournalName).c_str(), std::string("holds no whole entry"));
  advise();
  return ExitCode::Refused;
}

// Brings the files to where the journal's run would have left them.
ExitCode settle_stage(RunContext& ctx, const JournalEntry& e) {
  switch (e.stage) {
    case JournalStage::Archive: return undo_archive_stage(ctx, e);
    case JournalStage::Rotate: return finish_rotation(ctx, e);
    case JournalStage::Restore: return undo_restore(ctx, e);
    case JournalStage::RestoreRename: return finish_restore(ctx, e);
    case JournalStage::Lastread:
      // The user files are done; a restore's users are back.
      if (e.bbs_length > e.bbs.size) note_restore_finished(ctx, e, look(ctx, "USER.BBS"));
      return ExitCode::Ok;
  }
  return ExitCode::Refused;
}

}  // namespace

HostError cut_back_user_file(const std::string& dos_name, uint64_t length) {
  HostFile file;
  HostError err = host_open(dos_name.c_str(), OpenMode::AppendExisting, &file);
  if (!err) err = host_truncate(&file, length);
  if (!err) err = host_sync(&file);
  return err;
}

HostError cut_back_archive(const RunContext& ctx, const JournalEntry& entry, bool* cut) {
  *cut = false;
  if (entry.rmv.ino == 0) return {};
  const std::string name = user_file(ctx, "USER.RMV");
  HostFile rmv;
  if (HostError err = host_open(name.c_str(), OpenMode::AppendExisting, &rmv)) return err;
  FileId id;
  if (HostError err = host_file_id(&rmv, &id)) return err;
  if (!same_file(id, entry.rmv) || id.size < entry.rmv_length) return host_error_changed();
  if (id.size == entry.rmv_length) return {};
  HostError err = host_truncate(&rmv, entry.rmv_length);
  if (!err) err = host_sync(&rmv);
  *cut = !err;
  return err;
}

ExitCode recover_interrupted_run(RunContext& ctx) {
  const char* dir = ctx.settings.user_dir;
  const std::string name = user_file(ctx, kJournalName);
  // A journal that a stop left before it took its name is no journal; the
  // next one must be able to take that name.
  if (ctx.settings.test_mode == 0) (void)host_remove(user_file(ctx, kFreshJournalName).c_str());
  FileId found;
  if (host_name_id(name.c_str(), &found).missing()) return ExitCode::Ok;
  std::vector<uint8_t> bytes;
  JournalEntry e;
  const JournalRead read = read_journal(name, &bytes) ? journal_decode(bytes.data(), bytes.size(), &e)
                                                      : JournalRead::Foreign;
  const bool test = ctx.settings.test_mode > 0;
  if (read == JournalRead::Empty) {
    // A journal takes its name only with its first entry on disk: one
    // without a good entry was damaged since, and proves nothing.
    return unreadable_journal(ctx);
  }
  if (read == JournalRead::Foreign) {
    console_printf("\n%s is not a journal this program wrote\a", kJournalName);
    advise();
    return ExitCode::Refused;
  }
  step_line(ctx, "\nRecovering an interrupted run");
  FileId here;
  if (host_name_id(dir, &here) || !same_file(here, e.dir)) return mismatch(ctx, "");
  if (const ExitCode code = settle_stage(ctx, e); code != ExitCode::Ok) return code;
  std::vector<JournalArea> failed;
  if (e.stage == JournalStage::Rotate || e.stage == JournalStage::RestoreRename || e.stage == JournalStage::Lastread) {
    redo_lastread(ctx, e, &failed);
  }
  if (test) return ExitCode::Refused;
  if (!failed.empty()) return keep_failed_areas(ctx, e, std::move(failed));
  const bool removed_names = e.stage == JournalStage::Archive || e.stage == JournalStage::Restore;
  if (removed_names && host_sync_dir(dir)) return stopped("flushing the user directory");
  if (host_remove(name.c_str()) || host_sync_dir(dir)) return stopped("removing the journal");
  return ExitCode::Ok;
}
