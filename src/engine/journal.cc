#include "engine/journal.h"

#include <vector>


namespace {

// Creates the journal with its first entry: written and synced under the
// fresh name, then renamed (never over another journal) and the name made
// durable.
HostError create_journal(RunContext& ctx, const std::vector<uint8_t>& entry) {
  RunJournal& j = ctx.journal;
  const std::string fresh = user_file(ctx, kFreshJournalName);
  // Made 0600 and left the run's own: the recovery takes orders from no
  // journal that another account could have written.
  if (HostError err = ctx.host.open(fresh.c_str(), OpenMode::CreateExclusive, &j.file)) return err;
  HostError err = ctx.host.write_at(&j.file, entry.data(), entry.size(), 0);
  if (!err) err = ctx.host.sync(&j.file);
  if (!err) err = ctx.host.rename(fresh.c_str(), user_file(ctx, kJournalName).c_str());
  if (err) {
    ctx.host.close(&j.file);
    (void)ctx.host.remove(fresh.c_str());  // the next run removes it should this fail
    return err;
  }
  j.exists = true;
  j.length = entry.size();
  j.file.name = user_file(ctx, kJournalName);  // what the open file is called from now on
  // The entry protects nothing until its name is durable too.
  return ctx.host.sync_dir(ctx.settings.user_dir.c_str());
}

}  // namespace

HostError journal_write(RunContext& ctx, JournalStage stage) {
  RunJournal& j = ctx.journal;
  j.entry.stage = stage;
  const std::vector<uint8_t> bytes = journal_encode(j.entry);
  if (!j.exists) return create_journal(ctx, bytes);
  if (HostError err = ctx.host.write_at(&j.file, bytes.data(), bytes.size(), j.length)) return err;
  j.length += bytes.size();
  return ctx.host.sync(&j.file);
}

void journal_discard(RunContext& ctx) {
  const bool existed = ctx.journal.exists;
  journal_let_go(ctx);
  if (existed) (void)ctx.writer->sync_dir(ctx.settings.user_dir.c_str());
}

void journal_let_go(RunContext& ctx) {
  RunJournal& j = ctx.journal;
  ctx.host.close(&j.file);
  if (!j.exists) return;
  j.exists = false;
  // Nothing more can be done here about a removal that fails: the next
  // run meets the journal and checks it against the files.
  (void)ctx.writer->remove(user_file(ctx, kJournalName).c_str());
}

void journal_keep(RunContext& ctx) {
  ctx.host.close(&ctx.journal.file);
  ctx.journal.exists = false;
}

void end_rollback(RunContext& ctx, bool undone) {
  if (undone) {
    journal_discard(ctx);
  } else {
    journal_keep(ctx);
  }
}

HostError journal_rewrite_found(const RunContext& ctx, const JournalEntry& entry) {
  const std::string fresh = user_file(ctx, kFreshJournalName);
  (void)ctx.host.remove(fresh.c_str());  // a stop's leftover
  HostFile file;
  if (HostError err = ctx.host.open(fresh.c_str(), OpenMode::CreateExclusive, &file)) return err;
  const std::vector<uint8_t> bytes = journal_encode(entry);
  HostError err = ctx.host.write_at(&file, bytes.data(), bytes.size(), 0);
  if (!err) err = ctx.host.sync(&file);
  ctx.host.close(&file);
  if (!err) err = ctx.host.replace(fresh.c_str(), user_file(ctx, kJournalName).c_str());
  if (err) {
    (void)ctx.host.remove(fresh.c_str());  // the old journal stands, naming these areas and more
    return err;
  }
  return ctx.host.sync_dir(ctx.settings.user_dir.c_str());
}

HostError last_record_crc(Host& host, const std::string& dos_name, uint64_t length, uint32_t record_size, uint32_t* crc) {
  *crc = 0;
  if (length == 0) return {};
  if (length < record_size) return host_error_changed();
  HostFile file;
  if (HostError err = host.open(dos_name.c_str(), OpenMode::ReadNoLink, &file)) return err;
  std::vector<uint8_t> record(record_size);
  size_t got = 0;
  if (HostError err = host.read_at(&file, record.data(), record.size(), length - record_size, &got)) return err;
  if (got < record.size()) return host_error_io();
  *crc = crc32_of(record.data(), record.size());
  return {};
}

void leave_areas_for_next_run(RunContext& ctx, std::vector<JournalArea> failed) {
  // A run whose writer held its changes back has no journal to leave them to.
  if (!ctx.journal.exists) return;
  ctx.journal.note_areas_left(std::move(failed));
  // Should this entry not be written, the last one names these areas and
  // more: resetting a slot again changes nothing.
  (void)ctx.writer->journal(ctx, JournalStage::Lastread);
  journal_keep(ctx);
  ctx.events->areas_left_for_next_run();
}

void remove_archive_created(RunContext& ctx) {
  if (!ctx.rmv_created) return;
  const std::string name = user_file(ctx, "USER.RMV");
  FileId now;
  if (ctx.host.name_id(name.c_str(), &now) || !same_file(now, ctx.journal.entry.rmv) || now.size != 0) return;
  // Should this fail, an empty archive is left: it holds nobody.
  if (!ctx.writer->remove(name.c_str())) (void)ctx.writer->sync_dir(ctx.settings.user_dir.c_str());
  ctx.rmv_created = false;
}
