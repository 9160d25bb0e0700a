#include "engine/restore.h"

#include <set>
#include <string>

#include "board/pointer_bitmap.h"
#include "engine/journal.h"
#include "engine/recovery.h"
#include "lastread/area_walk.h"
#include "lastread/slot_values.h"
#include "platform/text.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

// Writes USER.RMN: USER.RMV without the leaving records, durable with its
// name before the journal lets it replace USER.RMV. The stretches between
// leaving records are copied in the kernel: an archive of any length, holes
// and shared extents kept.
HostError write_remaining(const RunContext& ctx, HostFile* rmv, const RestorePlan& r, FileId* rmn_id) {
  std::set<uint64_t> leaving;
  for (const Returning& back : r.returning) leaving.insert(back.copies.begin(), back.copies.end());
  const std::string name = user_file(ctx, "USER.RMN");
  (void)ctx.writer->remove(name.c_str());  // a leftover of a restore that stopped; none is no failure
  HostFile rmn;
  if (HostError err = ctx.writer->create(name.c_str(), r.rmv_id, &rmn)) return err;
  const uint64_t rs = r.record_size;
  uint64_t kept_from = 0;  // first record of the stretch being kept
  uint64_t written = 0;    // bytes of USER.RMN so far
  HostError err;
  leaving.insert(r.archived);  // the end closes the last stretch
  for (uint64_t stop : leaving) {
    if (stop > kept_from && !err) {
      err = ctx.writer->copy_range(rmv, kept_from * rs, &rmn, written, (stop - kept_from) * rs);
      written += (stop - kept_from) * rs;
    }
    kept_from = stop + 1;
  }
  // Trailing holes are not copied: the length says where the file ends.
  if (!err) err = ctx.writer->truncate(&rmn, written);
  if (!err) err = ctx.writer->sync(&rmn);
  if (!err) err = ctx.writer->created_id(&rmn, rmn_id);
  if (!err) err = ctx.writer->sync_dir(ctx.settings.user_dir.c_str());
  if (err) (void)ctx.writer->remove(name.c_str());  // the next run removes it should this fail
  return err;
}

// Takes the appended users off USER.BBS again, provided it is still the
// file read; true once USER.BBS is durably as before.
bool cut_back_restored(const RunContext& ctx, const RestorePlan& r) {
  HostFile bbs;
  if (ctx.writer->open_existing(user_file(ctx, "USER.BBS").c_str(), &bbs)) return false;
  FileId id;
  return !ctx.host.file_id(&bbs, &id) && same_file(id, r.bbs_id) && id.size >= r.bbs_id.size &&
         !ctx.writer->truncate(&bbs, r.bbs_id.size) && !ctx.writer->sync(&bbs);
}

// The returning records appended to USER.BBS: Ok; ChangedMeanwhile
// (nothing appended); UserFileUnreadable with the error, after which
// `undone` tells whether USER.BBS is as before.
struct Appended {
  ExitCode code = ExitCode::UserFileUnreadable;
  HostError err;
  bool undone = true;
};

// Appends the returning records to USER.BBS and syncs it.
Appended append_users(const RunContext& ctx, const RestorePlan& r) {
  Appended a;
  HostFile bbs;
  if ((a.err = ctx.writer->open_existing(user_file(ctx, "USER.BBS").c_str(), &bbs))) return a;
  FileId now;
  if ((a.err = ctx.host.file_id(&bbs, &now))) return a;
  if (!same_version(now, r.bbs_id)) {
    a.code = ExitCode::ChangedMeanwhile;
    return a;
  }
  std::vector<uint8_t> out;
  for (const Returning& back : r.returning) out.insert(out.end(), back.record.begin(), back.record.end());
  a.err = ctx.writer->append(&bbs, out.data(), out.size());
  if (!a.err) a.err = ctx.writer->sync(&bbs);
  if (!a.err) {
    a.code = ExitCode::Ok;
    return a;
  }
  a.undone = !ctx.writer->truncate(&bbs, r.bbs_id.size) && !ctx.writer->sync(&bbs);
  return a;
}

// Finds the users asked for in USER.RMV, USER.BBS read; *rmv stays open.
ExitCode plan_restore(const RunContext& ctx, const RestoreRequest& request, HostFile* rmv, RestorePlan* r) {
  const std::string rmv_name = user_file(ctx, "USER.RMV");
  HostError err = ctx.host.open(rmv_name.c_str(), OpenMode::ReadNoLink, rmv);
  if (!err) err = ctx.host.file_id(rmv, &r->rmv_id);
  if (err) {
    ctx.events->archive_unopenable(rmv_name, err);
    return ExitCode::ArchiveFailed;
  }
  if (r->rmv_id.size % r->record_size != 0) {
    ctx.events->restore_archive_not_whole(r->record_size);
    return ExitCode::ArchiveFailed;
  }
  r->archived = r->rmv_id.size / r->record_size;
  ExitCode code = find_returning(*ctx.events, request, rmv, r);
  if (code == ExitCode::Ok) code = refuse_duplicates(*ctx.events, request, *r);
  if (code == ExitCode::Ok && r->users + r->returning.size() > kMaxUsers) {
    ctx.events->restore_too_many(kMaxUsers);
    code = ExitCode::Refused;
  }
  if (code != ExitCode::Ok) ctx.events->restore_nothing();
  return code;
}

// The journal's entry: from the first appended record on, a crash is
// undone (before USER.RMN is complete) or finished (after) by the next run.
HostError journal_restore(RunContext& ctx, const RestorePlan& r, std::vector<JournalArea> areas, bool values) {
  FileId dir;
  if (HostError err = ctx.host.name_id(ctx.settings.user_dir.c_str(), &dir)) return err;
  uint32_t bbs_crc = 0;
  if (HostError err = last_record_crc(ctx.host, user_file(ctx, "USER.BBS"), r.bbs_id.size, r.record_size, &bbs_crc)) {
    return err;
  }
  std::vector<uint64_t> pointers = no_pointers();
  for (const Returning& back : r.returning) add_pointer(pointers.data(), user_lastread_ptr(back.record.data()));
  const uint64_t bbs_length = r.bbs_id.size + static_cast<uint64_t>(r.returning.size()) * r.record_size;
  ctx.journal.note_restore(dir, r.bbs_id, bbs_length, bbs_crc, r.rmv_id, r.record_size,
                           static_cast<uint32_t>(r.returning.size()), std::move(pointers), std::move(areas));
  ctx.journal.entry.puts_back_values = values;
  return ctx.writer->journal(ctx, JournalStage::Restore);
}

// The users into USER.BBS and out of USER.RMV, under the journal. Ok once
// USER.RMN has replaced USER.RMV; every failure is reported and rolled back
// (or left to the next run, when the rollback failed).
ExitCode commit_restore(RunContext& ctx, HostFile* rmv, const RestorePlan& r, std::vector<JournalArea> areas,
                        bool values) {
  if (const HostError err = journal_restore(ctx, r, std::move(areas), values)) {
    ctx.events->restore_journal_unwritable(user_file(ctx, kJournalName), err);
    end_rollback(ctx, true);
    return ExitCode::ArchiveFailed;
  }
  const Appended appended = append_users(ctx, r);
  if (appended.code == ExitCode::ChangedMeanwhile) ctx.events->restore_user_file_changed();
  if (appended.code == ExitCode::UserFileUnreadable) {
    ctx.events->restore_user_file_unwritable(user_file(ctx, "USER.BBS"), appended.err);
  }
  if (appended.code != ExitCode::Ok) {
    end_rollback(ctx, appended.undone);
    return appended.code;
  }
  FileId remaining;
  HostError err = write_remaining(ctx, rmv, r, &remaining);
  if (!err) {
    ctx.journal.note_remaining(remaining);
    err = ctx.writer->journal(ctx, JournalStage::RestoreRename);
  }
  if (err) {
    // Nothing has replaced USER.RMV: the appended users go again.
    ctx.events->restore_remaining_unwritable(user_file(ctx, "USER.RMN"), err);
    const bool undone = cut_back_restored(ctx, r);
    // Should this fail, the next run's recovery removes it.
    if (undone) (void)ctx.writer->remove(user_file(ctx, "USER.RMN").c_str());
    end_rollback(ctx, undone);
    return ExitCode::ArchiveFailed;
  }
  ctx.writer->no_turning_back();
  // USER.RMV is read no more: it is closed before USER.RMN takes its name,
  // since a system may refuse to replace a file that is open (Windows
  // does, where its file system cannot rename with POSIX semantics).
  ctx.host.close(rmv);
  err = ctx.writer->replace(user_file(ctx, "USER.RMN").c_str(), user_file(ctx, "USER.RMV").c_str());
  if (!err) err = ctx.writer->sync_dir(ctx.settings.user_dir.c_str());
  if (err) {
    // The journal finishes it: the restored users are in USER.BBS already.
    ctx.events->restore_rename_failed(user_file(ctx, "USER.RMN"), err);
    journal_keep(ctx);
    return ExitCode::ArchiveFailed;
  }
  return ExitCode::Ok;
}

}  // namespace

ExitCode restore_users(RunContext& ctx, const RestoreRequest& request, const Recovered& recovered,
                       const LastreadPlan* read) {
  RestorePlan r;
  if (const ExitCode code = read_user_file(ctx, &r); code != ExitCode::Ok) return code;
  if (recovered.restore_finished) {
    // That is the whole run: the positions it was asked for may hold
    // others now, and a retried script must not bring them back.
    report_finished_restore(ctx, recovered, r);
    return ExitCode::Ok;
  }
  HostFile rmv;
  if (const ExitCode code = plan_restore(ctx, request, &rmv, &r); code != ExitCode::Ok) return code;
  if (r.returning.empty()) {  // nobody was asked for
    ctx.events->restore_done();
    return ExitCode::Ok;
  }
  prepare_returning(ctx.host, request, &r);
  // A user comes back only with slots that can be reset.
  LastreadPlan plan = read != nullptr ? *read : plan_lastread_pass(ctx.host, ctx.events, ctx.settings);
  if (const ExitCode refused = refuse_unusable_plan(&plan); refused != ExitCode::Ok) return refused;
  std::vector<JournalArea> areas = journal_areas(plan);
  const bool values = static_cast<bool>(request.slot_values);
  if (values) {
    if (const ExitCode code = request.slot_values(r, plan, &areas); code != ExitCode::Ok) return code;
  }
  if (const ExitCode code = commit_restore(ctx, &rmv, r, std::move(areas), values); code != ExitCode::Ok) return code;
  report_returning(*ctx.events, r);
  const JournalEntry& entry = ctx.journal.entry;
  const std::vector<size_t> failed = values ? put_back_planned_values(ctx, plan, entry.areas, entry.pointers)
                                            : reset_planned_areas(ctx.host, *ctx.writer, *ctx.events, plan,
                                                                  entry.pointers.data(), selected_users(ctx, nullptr));
  if (!failed.empty()) {
    const ExitCode code = report_failed_areas(plan, static_cast<int>(failed.size()));
    std::vector<JournalArea> left;
    // Left with their values: the next run puts back what this one could not.
    for (size_t i : failed) {
      if (values && i < entry.areas.size()) left.push_back(entry.areas[i]);
    }
    leave_areas_for_next_run(ctx, values ? std::move(left) : journal_areas(plan, failed));
    return code;
  }
  journal_discard(ctx);
  ctx.events->restore_done();
  return ExitCode::Ok;
}
