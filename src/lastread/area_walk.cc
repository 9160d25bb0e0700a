/*
 * Turns the records of AREA.DAT into a plan of lastread files, checks those files before anything
 * is changed, resets the selected users' slots in them and lists them for the journal. The
 * LastreadPlan is the state these steps share: read_plan fills it, check_planned_areas adds the
 * file identities, and the reset and journal_areas read both. The check must therefore come before
 * the other two, or they would work with inode 0. Failed areas are passed around as indices of
 * plan.areas, which differ from record numbers once a record was passed over.
 */
#include "lastread/area_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/pointer_bitmap.h"
#include "lastread/slot_reset.h"
#include "board/identity.h"
#include "platform/host/host.h"
#include "userfile/user_record.h"

namespace {

constexpr size_t kAreaBuffer = 1120;
constexpr size_t kAreaBlock = 64 * 1024;
constexpr size_t kTypeOffset = 48;
constexpr size_t kPathOffset = 50;
// Applies to the name lastread_file_name builds, not to the path in the record: 127 characters
// pass, 128 make the area invalid.
constexpr size_t kMaxNameChars = 127;

// An area whose path could not be used: reported, and a failed area.
bool skipped(const LastreadPlan& plan, const LastreadArea& area) {
  if (!area.invalid) return false;
  plan.events->area_skipped(area.index, plan.area_dat);
  return true;
}

// The area of one record of AREA.DAT, when its type and path make it one.
bool area_of(const uint8_t* buffer, uint64_t index, LastreadArea* area) {
  const uint16_t type = get_u16(buffer + kTypeOffset);
  const char* area_path = reinterpret_cast<const char*>(buffer + kPathOffset);
  if (lastread_type(type) == nullptr || area_path[0] == '\0' || area_path[0] == ' ') return false;
  area->index = static_cast<int>(index);
  area->type = type;
  // The path need not end in a NUL, and lastread_file_name gets no length: the search stays within
  // the 1070 bytes (1120 - 50) left of the record's view, and the name is built only when it
  // succeeds.
  const bool terminated = std::memchr(area_path, '\0', kAreaBuffer - kPathOffset) != nullptr;
  if (terminated) area->name = lastread_file_name(area_path, type);
  area->invalid = !terminated || area->name.size() > kMaxNameChars;
  // An invalid area still enters the plan, without a name, so that it counts as failed instead of
  // vanishing.
  if (area->invalid) area->name.clear();
  return true;
}

void read_plan(Host& host, RunEvents* events, const RunSettings& settings, LastreadPlan* plan) {
  plan->host = &host;
  plan->events = events;
  plan->area_dat = std::string(settings.area_dir) + "AREA.DAT";
  plan->area_dir = settings.area_dir;
  FileId here;
  FileId area_dir;
  // A lookup that fails counts as being elsewhere: the hint, and with it the search for areas on
  // two boards, is dropped only when both directories are known to be the same.
  plan->relative_hint = host.name_id("", &here) || host.name_id(settings.area_dir.c_str(), &area_dir) ||
                        !same_file(here, area_dir);
  HostFile file;
  plan->open_error = host.open(plan->area_dat.c_str(), OpenMode::Read, &file);
  // status keeps its default, Unreadable, on every return that leaves an open_error.
  if (plan->open_error) return;
  uint64_t size = 0;
  uint8_t buffer[kAreaBuffer] = {};
  size_t got = 0;
  // An AREA.DAT that cannot be read through is as good as one that cannot
  // be opened: no area may be passed over for it unseen.
  plan->open_error = host.size(&file, &size);
  if (!plan->open_error) plan->open_error = host.read_at(&file, buffer, sizeof buffer, 0, &got);
  if (plan->open_error) return;
  const uint16_t record_length = get_u16(buffer + 4);
  // A length of 0 must stop here, being the divisor of the record count below.
  if (got < 6 || std::memcmp(buffer, "ADAT", 4) != 0 || record_length == 0) {
    plan->status = LastreadPlan::Unsupported;
    return;
  }
  // Each record is looked at through kAreaBuffer bytes from its start
  // (zeros past the end of the file), taken from blocks read many records
  // at a time.
  const uint64_t areas = size / record_length;
  std::vector<uint8_t> block(kAreaBlock + kAreaBuffer);
  uint64_t block_at = 0;
  bool loaded = false;
  for (uint64_t i = 0; i < areas; ++i) {
    const uint64_t at = i * record_length;
    // A new block starts at the first record whose view would not fit. With records of 200 bytes,
    // record 327 (at 65400) ends its view at 66520, within the 66656 bytes held; record 328 would
    // end at 66720, so the next block starts at 65600.
    if (!loaded || at + kAreaBuffer > block_at + block.size()) {
      block_at = at;
      // The last block is usually read short: without the clearing, records of the block before
      // would show through past the end of the file.
      std::fill(block.begin(), block.end(), uint8_t{0});
      plan->open_error = host.read_at(&file, block.data(), block.size(), block_at, &got);
      // Short of the end of the file, a read that stops is a read failure.
      if (!plan->open_error && got < block.size() && block_at + got < size) plan->open_error = host_error_io();
      if (plan->open_error) {
        plan->areas.clear();
        return;
      }
      loaded = true;
    }
    LastreadArea area;
    const uint8_t* record = block.data() + (at - block_at);
    if (area_of(record, i, &area)) {
      // With record 1 passed over, record 2 becomes areas[1] and keeps index 2.
      plan->areas.push_back(std::move(area));
    } else if (const uint16_t type = get_u16(record + kTypeOffset); lastread_type(type) == nullptr) {
      // A record of a handled type with an empty or blank path is passed over uncounted.
      ++plan->other_types;
    }
  }
  plan->status = LastreadPlan::Ready;
}

}  // namespace

LastreadPlan plan_lastread_pass(Host& host, RunEvents* events, const RunSettings& settings) {
  LastreadPlan plan;
  read_plan(host, events, settings, &plan);
  return plan;
}

LastreadPass run_lastread_pass(Host& host, BoardWriter& writer, RunEvents& events, const LastreadPlan& plan,
                               const SelectedUsers& users) {
  events.pass_started();
  if (plan.status == LastreadPlan::Unreadable) {
    events.area_dat_unreadable(plan.area_dat, plan.open_error);
    return {ExitCode::LastreadFailed, {}};
  }
  if (plan.status == LastreadPlan::Unsupported) {
    events.area_dat_unsupported(plan.area_dat);
    return {ExitCode::NoMemoryOrFormat, {}};
  }
  std::vector<uint64_t> selected = no_pointers();
  selected_pointers(users, selected.data());
  LastreadPass pass;
  pass.failed = reset_planned_areas(host, writer, events, plan, selected.data(), users);
  if (!pass.failed.empty()) {
    pass.code = report_failed_areas(plan, static_cast<int>(pass.failed.size()));
    return pass;
  }
  events.pass_done();
  return pass;
}

namespace {

// A DOS name that a drive, a root or the host's own mapping does not
// anchor: it is taken from the current directory.
bool relative_name(Host& host, const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  return !host_path_absolute(host.map_name(name.c_str()));
}

}  // namespace

std::vector<AreaOnTwoBoards> areas_on_two_boards(const LastreadPlan& plan) {
  std::vector<AreaOnTwoBoards> found;
  if (!plan.relative_hint || plan.area_dir.empty()) return found;
  Host& host = *plan.host;
  const std::string current_dir = host.current_dir();
  for (size_t i = 0; i < plan.areas.size(); ++i) {
    const LastreadArea& area = plan.areas[i];
    if (area.invalid || !relative_name(host, area.name)) continue;
    // Joined as the path of AREA.DAT is in read_plan: area_dir has to bring its own separator.
    const std::string there = plan.area_dir + area.name;
    FileId here_id;
    FileId there_id;
    // A file missing on either side leaves no doubt about which is meant, and one file reached by
    // both names is no conflict.
    if (host.name_id(area.name.c_str(), &here_id) || host.name_id(there.c_str(), &there_id) ||
        same_file(here_id, there_id)) {
      continue;
    }
    found.push_back({i, host_normal_path(host_absolute_path(host, area.name.c_str(), current_dir)),
                     host_normal_path(host_absolute_path(host, there.c_str(), current_dir)),
                     host_normal_path(host_absolute_path(host, plan.area_dir.c_str(), current_dir))});
  }
  return found;
}

int check_planned_areas(LastreadPlan* plan) {
  int failed = 0;
  const std::vector<AreaOnTwoBoards> two = areas_on_two_boards(*plan);
  plan->two_boards = !two.empty();
  size_t next_two = 0;
  for (size_t i = 0; i < plan->areas.size(); ++i) {
    LastreadArea& area = plan->areas[i];
    // areas_on_two_boards lists its finds in ascending order, so one cursor is enough. Such an
    // area is counted once and not probed.
    if (next_two < two.size() && two[next_two].area == i) {
      const AreaOnTwoBoards& t = two[next_two++];
      plan->events->lastread_on_two_boards(area.name.c_str(), t.here, t.there, t.board);
      ++failed;
      continue;
    }
    // The order matters: an invalid area has no name to probe.
    if (skipped(*plan, area) ||
        probe_lastread_file(*plan->host, *plan->events, area.name.c_str(), plan->relative_hint, &area.id) ==
            SlotReset::Failed) {
      ++failed;
    }
  }
  return failed;
}

ExitCode refuse_unusable_plan(LastreadPlan* plan) {
  if (plan->status == LastreadPlan::Unreadable) {
    // There are no areas to count, so the check's own closing line has
    // nothing to say: the pass's lines stand alone.
    plan->events->area_dat_unreadable(plan->area_dat, plan->open_error);
    return ExitCode::LastreadFailed;
  }
  if (plan->status != LastreadPlan::Ready) return ExitCode::Ok;  // the pass reports the format
  const int failed = check_planned_areas(plan);
  if (failed > 0) {
    plan->events->areas_unusable(failed, static_cast<int>(plan->areas.size()));
    // One area on two boards makes it Refused, even when others failed for another reason.
    return plan->two_boards ? ExitCode::Refused : ExitCode::LastreadFailed;
  }
  // A name's case-blind look changes only the case of its letters: the
  // paths as written are as long as those the journal will record.
  std::vector<JournalArea> as_written;
  Host& host = *plan->host;
  const std::string current_dir = host.current_dir();
  for (const LastreadArea& area : plan->areas) {
    if (!area.invalid) as_written.push_back({host_absolute_path_as_written(host, area.name.c_str(), current_dir), 0, {}, true});
  }
  JournalOverflow why;
  if (!journal_can_record(as_written, &why)) {
    plan->events->areas_beyond_journal(plan->area_dat, why);
    return ExitCode::LastreadFailed;
  }
  return ExitCode::Ok;
}

ExitCode report_failed_areas(const LastreadPlan& plan, int failed) {
  plan.events->pass_failed(failed, static_cast<int>(plan.areas.size()));
  return ExitCode::LastreadFailed;
}

std::vector<size_t> reset_planned_areas(Host& host, BoardWriter& writer, RunEvents& events, const LastreadPlan& plan,
                                        const uint64_t* bitmap, const SelectedUsers& users) {
  std::vector<size_t> failed;
  PendingSync pending;
  for (size_t i = 0; i < plan.areas.size(); ++i) {
    const LastreadArea& area = plan.areas[i];
    // The identity is the one check_planned_areas recorded, so that the reset can tell a file
    // replaced since then.
    if (skipped(plan, area) ||
        reset_lastread_slots(host, writer, events, users, bitmap, area.name.c_str(), ExpectedFile{area.id, true},
                             area.type, i, &pending, plan.relative_hint) == SlotReset::Failed) {
      failed.push_back(i);
    }
  }
  // Writes may still await their flush after the loop; `failed` is complete only after this call.
  finish_pending_sync(writer, events, &pending, &failed);
  return failed;
}

std::vector<JournalArea> journal_areas(const LastreadPlan& plan, const std::vector<size_t>& only) {
  std::vector<JournalArea> areas;
  Host& host = *plan.host;
  const std::string current_dir = host.current_dir();
  for (size_t i : only) {
    const LastreadArea& area = plan.areas[i];
    if (!area.invalid) {
      // lastread_type cannot return null here, as area_of admits only types it finds. Invalid
      // areas are left out, so positions in the result need not match those in `only`.
      areas.push_back({host_absolute_path(host, area.name.c_str(), current_dir), lastread_type(area.type)->journal_width,
                       area.id, true, static_cast<uint32_t>(area.index), true});
    }
  }
  return areas;
}

std::vector<JournalArea> journal_areas(const LastreadPlan& plan) {
  std::vector<size_t> all(plan.areas.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return journal_areas(plan, all);
}
