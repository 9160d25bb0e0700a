#include "engine/rotate.h"

#include <string>

#include "board/identity.h"
#include "engine/journal.h"
#include "engine/recovery.h"
#include "platform/host/host.h"

namespace {

// Size of USER.TMP once it is on stable storage; false when either fails
// or the name no longer holds the file this run wrote.
bool measure_new_file(RunContext& ctx, const std::string& tmp_path, uint64_t* size) {
  HostFile tmp;
  const bool opened = !ctx.host.open(tmp_path.c_str(), OpenMode::ReadNoLink, &tmp);
  FileId id;
  const bool synced = opened && !ctx.host.file_id(&tmp, &id) && same_file(id, ctx.journal.entry.tmp) && !ctx.host.sync(&tmp);
  // The flushes behind the rewrite end only now, having overlapped this
  // sync. One that failed took its report with it, so this sync's success
  // proves nothing.
  if (const HostError err = ctx.host.flush_behind_end(&ctx.new_file_flush)) {
    ctx.events->new_file_flush_failed(tmp_path, err);
    return false;
  }
  // Its final size and time go into the journal: an inode number alone
  // may come back on another file.
  FileId final_id;
  if (!synced || ctx.host.size(&tmp, size) || ctx.host.file_id(&tmp, &final_id)) return false;
  ctx.journal.note_new_file_synced(final_id);
  return true;
}

// Renames and reports a failure; true when the rename went through.
bool rename_reported(BoardWriter& writer, RunEvents& events, const UserDir& dir, const char* from, const char* to) {
  const HostError err = writer.rename(dir.file(from).c_str(), dir.file(to).c_str());
  if (!err) return true;
  events.rename_failed(from, to, dir.file(from), err);
  return false;
}

// The old user file is in force: the users this run archived go back out
// of USER.RMV, where they would otherwise be twice, and the journal goes.
// Should the cut fail, the next run finds the journal and cuts it back.
void undo_archiving(RunContext& ctx) {
  // A dry run appended nothing and noted no archive: nothing to cut.
  const bool undone = !cut_back_archive(ctx, ctx.journal.entry);
  if (undone) remove_archive_created(ctx);
  end_rollback(ctx, undone);
}

// A board node that wrote USER.BBS since the scan (a new caller, say)
// would lose that change in USER.BAK.
bool changed_since_scan(Host& host, const UserDir& dir, const FileId& scanned) {
  FileId now;
  return host.name_id(dir.file("USER.BBS").c_str(), &now) || !same_version(now, scanned);
}

// The renames, under the journal's rotation entry. True when the new file
// is in force; otherwise the old one is where that could be done.
bool rotate_files(RunContext& ctx) {
  // From here on the journal finishes the rotation: a stop would only
  // leave more for the next run to do.
  ctx.writer->no_turning_back();
  // The backup of the run before goes; none there is no failure.
  (void)ctx.writer->remove(user_file(ctx, "USER.BAK").c_str());
  const UserDir dir = user_dir_of(ctx);
  const bool backed_up = rename_reported(*ctx.writer, *ctx.events, dir, "USER.BBS", "USER.BAK");
  const bool replaced = rename_reported(*ctx.writer, *ctx.events, dir, "USER.TMP", "USER.BBS");
  const bool rotated = backed_up && replaced;
  // Without a new USER.BBS the old one must come back into force.
  const bool restored = backed_up ? !replaced && rename_reported(*ctx.writer, *ctx.events, dir, "USER.BAK", "USER.BBS")
                                : !replaced;
  if (ctx.writer->sync_dir(ctx.settings.user_dir.c_str())) ctx.events->user_dir_unflushed();
  if (!rotated) {
    if (restored) {
      undo_archiving(ctx);
    } else {
      journal_keep(ctx);  // the next run finishes the rotation
    }
  }
  return rotated;
}

}  // namespace

StepOutcome check_and_rotate(RunContext& ctx) {
  const std::string tmp_path = user_file(ctx, "USER.TMP");
  uint64_t size = 0;
  const bool measured = measure_new_file(ctx, tmp_path, &size);
  const uint64_t n = size / ctx.counters.record_size;
  if (!measured || n != ctx.counters.rewritten_count) {
    ctx.events->new_file_wrong_length(tmp_path, measured, n, ctx.counters.rewritten_count);
    undo_archiving(ctx);
    return {ExitCode::WrongLength};
  }
  if (changed_since_scan(ctx.host, user_dir_of(ctx), ctx.journal.entry.bbs)) {
    ctx.events->user_file_changed_meanwhile(user_file(ctx, "USER.BBS"));
    ctx.events->old_file_in_force();
    (void)ctx.host.remove(tmp_path.c_str());  // the next run removes it should this fail
    undo_archiving(ctx);
    return {ExitCode::ChangedMeanwhile};
  }
  if (const int signal_number = ctx.host.signal_caught()) {
    ctx.events->interrupted();
    ctx.events->old_file_in_force();
    undo_archiving(ctx);
    return {ExitCode::Ok, signal_number};
  }
  if (const HostError err = ctx.writer->journal(ctx, JournalStage::Rotate)) {
    ctx.events->journal_unwritable(user_file(ctx, kJournalName), err);
    ctx.events->old_file_in_force();
    undo_archiving(ctx);
    return {ExitCode::ArchiveFailed};
  }
  const bool rotated = rotate_files(ctx);
  ctx.events->new_file_in_force(n);
  return {rotated ? ExitCode::Ok : ExitCode::RenameFailed};
}

void remove_unused_new_file(Host& host, const UserDir& dir, const JournalEntry& noted) {
  if (noted.tmp.ino == 0) return;  // this run created none
  const std::string tmp_path = dir.file("USER.TMP");
  FileId bbs;
  FileId tmp;
  if (host.name_id(dir.file("USER.BBS").c_str(), &bbs) || !same_file(bbs, noted.bbs)) return;
  if (host.name_id(tmp_path.c_str(), &tmp) || !same_file(tmp, noted.tmp)) return;
  // By its name only; should this fail, the next run removes it first.
  (void)host.remove(tmp_path.c_str());
}

bool new_file_size(Host& host, const UserDir& dir, const FileId& written, uint64_t* size) {
  FileId tmp;
  if (written.ino == 0 || host.name_id(dir.file("USER.TMP").c_str(), &tmp) || !same_file(tmp, written)) {
    return false;
  }
  *size = tmp.size;
  return true;
}

bool old_file_in_force(Host& host, const UserDir& dir, const FileId& scanned) {
  FileId bbs;
  return !host.name_id(dir.file("USER.BBS").c_str(), &bbs) && same_file(bbs, scanned);
}
