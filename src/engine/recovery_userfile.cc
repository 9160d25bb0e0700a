// The recovery's stages on the user files: the archive cut back before the
// rotation, the rotation finished, a restore undone or finished.
#include <string>
#include <vector>

#include "engine/recovery.h"
#include "engine/recovery_stages.h"
#include "platform/host/host.h"

namespace recovery {

namespace {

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
  if (cut && !cut_drops_only_doubles(ctx, rmv.dos, e.rmv_length, rmv.id.size, user_file(ctx, "USER.BBS"), e.record_size)) {
    return mismatch(ctx, "USER.RMV", {Disagreement::CutUserNotInBbs});
  }
  if (cut) {
    if (cut_back_archive(ctx, e)) return stopped(ctx, RecoveryStep::CutArchive);
    ctx.events->recovery_archive_cut(e.rmv_length / e.record_size);
  }
  if (remove_tmp) {
    if (ctx.writer->remove(tmp.dos.c_str())) return stopped(ctx, RecoveryStep::RemoveTmp);
    ctx.events->recovery_removed("USER.TMP");
  }
  return ExitCode::Ok;
}

enum class Move { RemoveTmpName, RemoveBbsName, RemoveBak, BbsToBak, TmpToBbs };

// From the rotation on: which moves finish it, from the names' state.
ExitCode plan_rotation(const RunContext& ctx, const JournalEntry& e, std::vector<Move>* moves) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name bak = look(ctx, "USER.BAK");
  const Name tmp = look(ctx, "USER.TMP");
  // Rotated; the board may have added callers since (the lastread pass
  // spares their slots). A second name left by a rename done as link and
  // unlink goes.
  if (is_as_left(bbs, e.tmp) || (is(bbs, e.tmp) && bbs.id.size > e.tmp.size)) {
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
  RecoveryStep failure;
};

MoveNames names_of(Move m) {
  switch (m) {
    case Move::RemoveTmpName: return {"USER.TMP", nullptr, RecoveryStep::RenameTmp};
    case Move::TmpToBbs: return {"USER.TMP", "USER.BBS", RecoveryStep::RenameTmp};
    case Move::RemoveBbsName: return {"USER.BBS", nullptr, RecoveryStep::RenameBbs};
    case Move::BbsToBak: return {"USER.BBS", "USER.BAK", RecoveryStep::RenameBbs};
    case Move::RemoveBak: return {"USER.BAK", nullptr, RecoveryStep::RemoveBak};
  }
  return {"", nullptr, RecoveryStep::RemoveBak};
}

ExitCode finish_rotation(RunContext& ctx, const JournalEntry& e) {
  std::vector<Move> moves;
  if (const ExitCode code = plan_rotation(ctx, e, &moves); code != ExitCode::Ok) return code;
  for (Move m : moves) {
    const MoveNames n = names_of(m);
    const std::string from = user_file(ctx, n.from);
    const HostError err = n.to != nullptr ? ctx.writer->rename(from.c_str(), user_file(ctx, n.to).c_str())
                                          : ctx.writer->remove(from.c_str());
    if (err) return stopped(ctx, n.failure);
    // A second name left by a rename done as link and unlink is the end
    // of that rename, and told as it.
    if (m == Move::RemoveTmpName) ctx.events->recovery_renamed("USER.TMP", "USER.BBS");
    if (m == Move::RemoveBbsName) ctx.events->recovery_renamed("USER.BBS", "USER.BAK");
    if (n.to != nullptr) ctx.events->recovery_renamed(n.from, n.to);
  }
  if (!moves.empty() && ctx.writer->sync_dir(ctx.settings.user_dir.c_str())) {
    return stopped(ctx, RecoveryStep::FlushUserDir);
  }
  return ExitCode::Ok;
}

// A restore that had not replaced USER.RMV: the users it appended go again.
ExitCode undo_restore(RunContext& ctx, const JournalEntry& e) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  if (!is(look(ctx, "USER.RMV"), e.rmv)) return mismatch(ctx, "USER.RMV");
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs.size || bbs.id.size > e.bbs_length) return mismatch(ctx, "USER.BBS");
  if (bbs.id.size > e.bbs.size && !cut_drops_only_doubles(ctx, bbs.dos, e.bbs.size, bbs.id.size, user_file(ctx, "USER.RMV"), e.record_size)) {
    return mismatch(ctx, "USER.BBS", {Disagreement::CutUserNotInRmv});
  }
  if (bbs.id.size > e.bbs.size) {
    if (cut_back_user_file(ctx, bbs.dos, e.bbs.size)) return stopped(ctx, RecoveryStep::CutUserFile);
    ctx.events->recovery_user_file_cut(e.bbs.size / e.record_size);
  }
  if (rmn.exists) {
    if (ctx.writer->remove(rmn.dos.c_str())) return stopped(ctx, RecoveryStep::RemoveRmn);
    ctx.events->recovery_removed("USER.RMN");
  }
  return ExitCode::Ok;
}

// The users of a restore are back: the run learns which records of
// USER.BBS they are, while USER.BBS is still the file they were appended to.
void note_restore_finished(Recovered* out, const JournalEntry& e, const Name& bbs) {
  out->restore_finished = true;
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return;
  out->restored_from = e.bbs.size;
  out->restored_to = e.bbs_length;
}

// A restore whose USER.RMN was complete: it takes the place of USER.RMV.
ExitCode finish_restore(RunContext& ctx, const JournalEntry& e, Recovered* out) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  const Name rmv = look(ctx, "USER.RMV");
  if (is(bbs, e.bbs) && bbs.id.size == e.bbs.size && is(rmv, e.rmv) && rmv.id.size == e.rmv_length) {
    // The restore's own rollback took the users off USER.BBS again after
    // this entry was written: USER.RMV still holds them, so USER.RMN must
    // never replace it.
    if (rmn.exists) {
      if (ctx.writer->remove(rmn.dos.c_str())) return stopped(ctx, RecoveryStep::RemoveRmn);
      ctx.events->recovery_removed("USER.RMN");
    }
    return ExitCode::Ok;
  }
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return mismatch(ctx, "USER.BBS");
  note_restore_finished(out, e, bbs);
  if (is_as_left(rmv, e.tmp)) return ExitCode::Ok;
  if (!is_as_left(rmn, e.tmp) || !is(rmv, e.rmv)) return mismatch(ctx, "USER.RMN");
  if (ctx.writer->replace(rmn.dos.c_str(), rmv.dos.c_str())) return stopped(ctx, RecoveryStep::RenameRmn);
  if (ctx.writer->sync_dir(ctx.settings.user_dir.c_str())) return stopped(ctx, RecoveryStep::FlushUserDir);
  ctx.events->recovery_renamed("USER.RMN", "USER.RMV");
  return ExitCode::Ok;
}

}  // namespace

// Brings the files to where the journal's run would have left them.
ExitCode settle_stage(RunContext& ctx, const JournalEntry& e, Recovered* out) {
  switch (e.stage) {
    case JournalStage::Archive: return undo_archive_stage(ctx, e);
    case JournalStage::Rotate: return finish_rotation(ctx, e);
    case JournalStage::Restore: return undo_restore(ctx, e);
    case JournalStage::RestoreRename: return finish_restore(ctx, e, out);
    case JournalStage::Lastread:
      // The user files are done; a restore's users are back.
      if (e.bbs_length > e.bbs.size) note_restore_finished(out, e, look(ctx, "USER.BBS"));
      return ExitCode::Ok;
  }
  return ExitCode::Refused;
}

}  // namespace recovery

HostError cut_back_user_file(const RunContext& ctx, const std::string& dos_name, uint64_t length) {
  HostFile file;
  HostError err = ctx.host.open(dos_name.c_str(), OpenMode::AppendExisting, &file);
  if (!err) err = ctx.writer->truncate(&file, length);
  if (!err) err = ctx.writer->sync(&file);
  return err;
}

HostError cut_back_archive(const RunContext& ctx, const JournalEntry& entry) {
  if (entry.rmv.ino == 0) return {};
  const std::string name = user_file(ctx, "USER.RMV");
  HostFile rmv;
  if (HostError err = ctx.host.open(name.c_str(), OpenMode::AppendExisting, &rmv)) return err;
  FileId id;
  if (HostError err = ctx.host.file_id(&rmv, &id)) return err;
  if (!same_file(id, entry.rmv) || id.size < entry.rmv_length) return host_error_changed();
  if (id.size == entry.rmv_length) return {};
  HostError err = ctx.writer->truncate(&rmv, entry.rmv_length);
  if (!err) err = ctx.writer->sync(&rmv);
  return err;
}
