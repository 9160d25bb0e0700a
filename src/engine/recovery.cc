#include "engine/recovery.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/journal.h"
#include "engine/recovery_stages.h"
#include "platform/host/host.h"

namespace recovery {

// The files fit no state the journal allows: nothing is touched. `file`
// is the one that gave it away ("" for the user directory), `why` how.
ExitCode mismatch(const RunContext& ctx, const char* file, const Mismatch& why) {
  if (file[0] == '\0') {
    ctx.events->recovery_mismatch(ctx.settings.user_dir, {Disagreement::OtherDirectory});
  } else {
    ctx.events->recovery_mismatch(user_file(ctx, file), why);
  }
  return ExitCode::Refused;
}

ExitCode stopped(const RunContext& ctx, RecoveryStep step) {
  ctx.events->recovery_failed(step);
  return ExitCode::Refused;
}

namespace {

ExitCode recover(RunContext& ctx, Recovered* out) {
  const char* dir = ctx.settings.user_dir.c_str();
  const std::string name = user_file(ctx, kJournalName);
  if (const ExitCode odd = refuse_odd_journal_names(ctx); odd != ExitCode::Ok) return odd;
  // A journal that a stop left before it took its name is no journal; the
  // next one must be able to take that name.
  (void)ctx.writer->remove(user_file(ctx, kFreshJournalName).c_str());
  FileId found;
  if (ctx.host.name_id(name.c_str(), &found).missing()) return ExitCode::Ok;
  if (!journal_is_private(ctx, name)) return ExitCode::Refused;
  std::vector<uint8_t> bytes;
  JournalEntry e;
  const JournalRead read = read_journal(ctx.host, name, &bytes) ? journal_decode(bytes.data(), bytes.size(), &e)
                                                      : JournalRead::Foreign;
  // A dry run ends once it has told what the recovery would do: with the
  // changes held back the board is not in a state to go on from.
  const bool dry = ctx.settings.test_mode;
  if (read == JournalRead::Empty) {
    // A journal takes its name only with its first entry on disk: one
    // without a good entry was damaged since, and proves nothing.
    return unreadable_journal(ctx);
  }
  if (read == JournalRead::Foreign) {
    ctx.events->journal_foreign(name);
    return ExitCode::Refused;
  }
  ctx.events->recovery_started();
  FileId here;
  if (ctx.host.name_id(dir, &here) || !same_file(here, e.dir)) return mismatch(ctx, "");
  const char* disagreeing = "";
  if (const Mismatch why = numbers_disagree(ctx, e, &disagreeing); why.why != Disagreement::None) {
    return mismatch(ctx, disagreeing, why);
  }
  if (const Mismatch why = evidence_disagrees(ctx, e, &disagreeing); why.why != Disagreement::None) {
    return mismatch(ctx, disagreeing, why);
  }
  if (const ExitCode code = settle_stage(ctx, e, out); code != ExitCode::Ok) return code;
  Redone redone;
  if (e.stage == JournalStage::Rotate || e.stage == JournalStage::RestoreRename || e.stage == JournalStage::Lastread) {
    if (!redo_lastread(ctx, e, &redone)) return ExitCode::Refused;
  }
  if (dry) return ExitCode::Refused;
  if (!redone.failed.empty()) return keep_failed_areas(ctx, e, std::move(redone.failed), out);
  const bool removed_names = e.stage == JournalStage::Archive || e.stage == JournalStage::Restore;
  if (removed_names && ctx.writer->sync_dir(dir)) return stopped(ctx, RecoveryStep::FlushUserDir);
  if (ctx.writer->remove(name.c_str()) || ctx.writer->sync_dir(dir)) return stopped(ctx, RecoveryStep::RemoveJournal);
  // An area whose file is gone was reported and counts as done: the run
  // goes on, and says at its end that not every area was reset.
  return redone.gone > 0 ? ExitCode::LastreadFailed : ExitCode::Ok;
}

}  // namespace

}  // namespace recovery

Recovered recover_interrupted_run(RunContext& ctx) {
  Recovered out;
  out.code = recovery::recover(ctx, &out);
  return out;
}
