#include "engine/journal.h"

#include <vector>

HostError journal_write(RunContext& ctx, JournalStage stage) {
  RunJournal& j = ctx.journal;
  j.entry.stage = stage;
  const std::string name = user_file(ctx, kJournalName);
  if (!j.exists) {
    if (HostError err = host_open(name.c_str(), OpenMode::CreateExclusive, &j.file)) return err;
    j.exists = true;
    j.length = 0;
    // Not running as root, the file is the run's own already.
    (void)host_set_owner(&j.file, j.entry.bbs);
  }
  const std::vector<uint8_t> bytes = journal_encode(j.entry);
  if (HostError err = host_write_at(&j.file, bytes.data(), bytes.size(), j.length)) return err;
  j.length += bytes.size();
  if (HostError err = host_sync(&j.file)) return err;
  // The entry protects nothing until its name is durable too.
  if (j.length == bytes.size()) return host_sync_dir(ctx.settings.user_dir);
  return {};
}

void journal_discard(RunContext& ctx) {
  RunJournal& j = ctx.journal;
  host_close(&j.file);
  if (!j.exists) return;
  j.exists = false;
  // Nothing more can be done here about a removal that fails: the next
  // run meets the journal and checks it against the files.
  (void)host_remove(user_file(ctx, kJournalName).c_str());
  (void)host_sync_dir(ctx.settings.user_dir);
}

void journal_keep(RunContext& ctx) {
  host_close(&ctx.journal.file);
  ctx.journal.exists = false;
}

void end_rollback(RunContext& ctx, bool undone) {
  if (undone) {
    journal_discard(ctx);
  } else {
    journal_keep(ctx);
  }
}
