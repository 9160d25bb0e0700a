// The recovery's lastread pass, done again from the journal's own list of
// files, and the areas it leaves to the next run.
#include <algorithm>
#include <string>
#include <vector>

#include "board/pointer_bitmap.h"
#include "engine/journal.h"
#include "engine/recovery_stages.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "lastread/slot_values.h"
#include "platform/host/host.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace recovery {

namespace {

// The USER.BBS an entry's run left in force, and how long it left it.
struct LeftInForce {
  FileId id;
  uint64_t length;
};

LeftInForce left_in_force(const JournalEntry& e) {
  if (e.origin == JournalOrigin::Restore) return {e.bbs, e.bbs_length};
  return {e.tmp, e.tmp.size};
}

// Takes off the recorded pointers those that users of USER.BBS hold now:
// a caller added since the interrupted run may have been given a slot an
// archived user freed, and a USER.BBS put in its place since holds users
// the run never judged. An interrupted /L spares record 0's slot alone, as
// /L does. False (reported) when USER.BBS cannot be read.
bool spare_current_users(const RunContext& ctx, const JournalEntry& e, std::vector<uint64_t>* bitmap) {
  const std::string name = user_file(ctx, "USER.BBS");
  HostFile bbs;
  FileId now;
  HostError err = ctx.host.open(name.c_str(), OpenMode::ReadNoLink, &bbs);
  if (!err) err = ctx.host.file_id(&bbs, &now);
  const uint64_t count = now.size / e.record_size;
  std::vector<uint16_t> held;
  if (!err && !read_records(&bbs, e.record_size, count, [&](uint64_t, const uint8_t* record) {
        held.push_back(user_lastread_ptr(record));
      })) {
    err = host_error_io();
  }
  if (err) {
    ctx.events->recovery_user_file_unreadable(name, err);
    return false;
  }
  const LeftInForce left = left_in_force(e);
  const bool same = same_file(now, left.id) && now.size >= left.length;
  // An index into `held`, so no more than its size, however long the file.
  size_t first = same ? static_cast<size_t>(std::min<uint64_t>(left.length / e.record_size, held.size())) : 0;
  size_t last = held.size();
  if (e.reset_all) {
    first = 0;
    last = held.empty() ? 0 : 1;
  }
  size_t kept = 0;
  for (size_t i = first; i < last; ++i) {
    if (drop_pointer(bitmap->data(), held[i])) ++kept;
  }
  if (kept == 0) return true;
  using Kept = RunEvents::SlotsKept;
  ctx.events->recovery_slots_kept(name, kept,
                                  e.reset_all ? Kept::RecordZero : same ? Kept::CalledSince : Kept::UserFileReplaced);
  return true;
}

// Where a recorded lastread file is now: at its recorded path, or, for a
// board moved since, where AREA.DAT puts its area today; "" when it is at
// neither (gone, or replaced by another file). Only identity counts.
std::string find_recorded_file(const RunContext& ctx, const JournalArea& area, LastreadPlan* today, bool* planned) {
  FileId id;
  if (!area.known) return "";
  if (!ctx.host.name_id(area.path.c_str(), &id) && same_file(id, area.id)) return area.path;
  if (!area.indexed) return "";
  if (!*planned) {
    *today = plan_lastread_pass(ctx.host, ctx.events, ctx.settings);
    *planned = true;
  }
  for (const LastreadArea& a : today->areas) {
    if (a.invalid || a.index < 0 || static_cast<uint32_t>(a.index) != area.index) continue;
    const std::string path = host_absolute_path(ctx.host, a.name.c_str());
    if (!ctx.host.name_id(path.c_str(), &id) && same_file(id, area.id)) return path;
  }
  return "";
}

}  // namespace

// The lastread pass again, from the journal's own list of files.
bool redo_lastread(RunContext& ctx, const JournalEntry& e, Redone* redone) {
  if (e.areas.empty()) return true;
  // A dry run only counts them: the users to spare are found by reading
  // what a real recovery would have put back first.
  if (ctx.settings.test_mode) {
    ctx.events->recovery_areas_reset(static_cast<int>(e.areas.size()));
    return true;
  }
  std::vector<uint64_t> bitmap = e.pointers;
  bitmap.resize(kPointerWords, 0);  // an entry without pointers holds none
  if (!spare_current_users(ctx, e, &bitmap)) return false;
  std::vector<size_t> done;
  std::vector<size_t> lost;
  PendingSync pending;
  LastreadPlan today;
  bool planned = false;
  for (size_t i = 0; i < e.areas.size(); ++i) {
    const JournalArea& area = e.areas[i];
    const std::string path = find_recorded_file(ctx, area, &today, &planned);
    if (path.empty()) {
      ctx.events->recovery_area_gone(area.path);
      ++redone->gone;
      continue;
    }
    // A night undone puts its users' values back where a restore zeroes.
    const SlotReset r =
        e.puts_back_values
            ? put_back_slot_values(ctx.host, *ctx.writer, *ctx.events, path.c_str(), ExpectedFile{area.id, true},
                                   area.width, bitmap.data(), e.pointers, area.values, i, &pending, false)
            : zero_lastread_slots(ctx.host, *ctx.writer, *ctx.events, path.c_str(), ExpectedFile{area.id, true}, area.width, bitmap.data(), i,
                                            &pending, false);
    if (r == SlotReset::Done) done.push_back(i);
    if (r == SlotReset::Failed) lost.push_back(i);
    if (r == SlotReset::Missing) ++redone->gone;
  }
  std::vector<size_t> unflushed;
  finish_pending_sync(*ctx.writer, *ctx.events, &pending, &unflushed);
  lost.insert(lost.end(), unflushed.begin(), unflushed.end());
  ctx.events->recovery_areas_reset(static_cast<int>(done.size() - unflushed.size()));
  for (size_t i : lost) redone->failed.push_back(e.areas[i]);
  if (!lost.empty() || redone->gone > 0) {
    ctx.events->recovery_areas_failed(static_cast<int>(lost.size() + redone->gone), static_cast<int>(e.areas.size()));
  }
  return true;
}

// Areas the recovery could not reset stay in the journal, and nothing
// else is done until they are: a later run would need the journal's name.
ExitCode keep_failed_areas(RunContext& ctx, const JournalEntry& e, std::vector<JournalArea> failed, Recovered* out) {
  JournalEntry left = e;
  left.stage = JournalStage::Lastread;
  left.areas = std::move(failed);
  // Should this not be written, the journal as it was names these areas
  // and more: resetting a slot again changes nothing.
  (void)ctx.writer->rewrite_journal(ctx, left);
  out->areas_pending = true;
  ctx.events->recovery_areas_kept();
  return ExitCode::LastreadFailed;
}

}  // namespace recovery
