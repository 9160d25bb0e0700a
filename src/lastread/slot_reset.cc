#include "lastread/slot_reset.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/pointer_bitmap.h"
#include "platform/host/host.h"

namespace {

bool is_selected(const SelectedUsers& users, const SortEntry& entry) { return entry.archived > 0 || users.all; }

// The writes that zero slots [first, end) of width `width`: as few as a
// buffer of zeros allows, since zeroing a slot twice gives what zeroing it
// once gives.
void add_zero_pieces(uint32_t first, uint32_t end, uint32_t width, std::vector<WritePiece>* pieces) {
  static const uint8_t kZeros[64 * 1024] = {};
  uint64_t offset = static_cast<uint64_t>(first) * width;
  uint64_t left = static_cast<uint64_t>(end - first) * width;
  while (left > 0) {
    const size_t n = left < sizeof kZeros ? static_cast<size_t>(left) : sizeof kZeros;
    pieces->push_back(WritePiece{kZeros, n, offset});
    offset += n;
    left -= n;
  }
}

// A lastread file missing from a directory that exists has no slots to
// reset; a missing directory means the area is not where AREA.DAT says.
SlotReset open_outcome(Host& host, const char* name, HostError err) {
  return err.missing() && host.parent_is_dir(name) ? SlotReset::Missing : SlotReset::Failed;
}

// Reports a lastread file that did not open; tells whether the area failed
// or simply has no file to reset (which needs no reason on standard error).
SlotReset report_open_failure(Host& host, RunEvents& events, const char* name, HostError err, bool hint) {
  const SlotReset outcome = open_outcome(host, name, err);
  if (outcome == SlotReset::Missing) {
    events.lastread_missing(name);
  } else {
    events.lastread_unopenable(name, err, hint);
  }
  return outcome;
}

SlotReset refuse_open(RunEvents& events, const char* name, RunEvents::LastreadRefusal why, HostError err = {}) {
  events.lastread_refused(name, why, err);
  return SlotReset::Failed;
}

}  // namespace

SlotReset open_lastread(Host& host, RunEvents& events, const char* name, const ExpectedFile& expected, bool hint,
                        HostFile* file) {
  if (!expected.known) return refuse_open(events, name, RunEvents::LastreadRefusal::Unrecorded);
  const HostError err = host.open(name, OpenMode::WriteExisting, file);
  if (err) return report_open_failure(host, events, name, err, hint);
  FileId id;
  if (const HostError stat_err = host.file_id(file, &id)) {
    host.close(file);
    return refuse_open(events, name, RunEvents::LastreadRefusal::Unknowable, stat_err);
  }
  if (expected.id.ino == 0 || !same_file(id, expected.id)) {
    host.close(file);
    return refuse_open(events, name, RunEvents::LastreadRefusal::Replaced);
  }
  return SlotReset::Done;
}

SlotReset probe_lastread_file(Host& host, RunEvents& events, const char* name, bool hint, FileId* id) {
  *id = FileId{};
  HostFile file;
  if (const HostError err = host.open(name, OpenMode::CheckWritable, &file)) {
    // Nothing to reset is no failure: the pass says so in its turn.
    const SlotReset outcome = open_outcome(host, name, err);
    if (outcome == SlotReset::Failed) report_open_failure(host, events, name, err, hint);
    return outcome;
  }
  *id = file.opened;
  return SlotReset::Done;
}

void selected_pointers(const SelectedUsers& users, uint64_t* bitmap) {
  std::memset(bitmap, 0, kPointerWords * sizeof(uint64_t));
  for (uint32_t i = 1; i < users.count; ++i) {
    if (is_selected(users, users.entries[i])) add_pointer(bitmap, users.entries[i].lastread_ptr);
  }
}

void finish_pending_sync(BoardWriter& writer, RunEvents& events, PendingSync* pending, std::vector<size_t>* failed) {
  for (PendingSync::FileSystem& fs : pending->file_systems) {
    Host& host = *fs.file.host;
    if (const HostError err = writer.sync_fs(&fs.file)) {
      failed->insert(failed->end(), fs.areas.begin(), fs.areas.end());
      for (const std::string& name : fs.names) events.lastread_unwritten(name.c_str(), err);
    }
    host.close(&fs.file);
  }
  pending->file_systems.clear();
}

SlotReset write_lastread_pieces(Host& host, BoardWriter& writer, RunEvents& events, const char* name, HostFile file,
                                const std::vector<WritePiece>& pieces, size_t area, PendingSync* pending) {
  HostError err = writer.write_pieces(&file, pieces.data(), pieces.size());
  FileId id;
  if (!err) err = host.file_id(&file, &id);
  if (err) {
    events.lastread_unwritten(name, err);
    host.close(&file);
    return SlotReset::Failed;
  }
  // Kept open, one per file system, until the pass flushes them at once.
  for (PendingSync::FileSystem& fs : pending->file_systems) {
    if (fs.dev == id.dev) {
      fs.areas.push_back(area);
      fs.names.emplace_back(name);
      host.close(&file);
      return SlotReset::Done;
    }
  }
  pending->file_systems.push_back({id.dev, std::move(file), {area}, {name}});
  return SlotReset::Done;
}

namespace {

// Zeroes the slots in the file open_lastread opened.
SlotReset zero_opened_slots(Host& host, BoardWriter& writer, RunEvents& events, const char* name, HostFile file,
                            uint32_t width, const uint64_t* bitmap, size_t area, PendingSync* pending) {
  // Each stretch of adjacent selected slots is one write, and the area's
  // writes go to the host as one batch; no byte outside the selected slots
  // is written, since the board's nodes may be writing the others.
  std::vector<WritePiece> pieces;
  uint32_t slot = 0;
  while (slot < kLastreadPointers) {
    if (none_in_word_from(bitmap, slot)) {
      slot += 64;
      continue;
    }
    if (!has_pointer(bitmap, slot)) {
      ++slot;
      continue;
    }
    const uint32_t first = slot;
    while (slot < kLastreadPointers && has_pointer(bitmap, slot)) ++slot;
    add_zero_pieces(first, slot, width, &pieces);
  }
  return write_lastread_pieces(host, writer, events, name, std::move(file), pieces, area, pending);
}

}  // namespace

SlotReset zero_lastread_slots(Host& host, BoardWriter& writer, RunEvents& events, const char* name,
                              const ExpectedFile& expected, uint32_t width, const uint64_t* bitmap, size_t area,
                              PendingSync* pending, bool hint) {
  HostFile file;
  const SlotReset opened = open_lastread(host, events, name, expected, hint, &file);
  if (opened != SlotReset::Done) return opened;
  return zero_opened_slots(host, writer, events, name, std::move(file), width, bitmap, area, pending);
}

SlotReset reset_lastread_slots(Host& host, BoardWriter& writer, RunEvents& events, const SelectedUsers& users,
                               const uint64_t* selected, const char* name, const ExpectedFile& expected,
                               int msgbase_type, size_t area, PendingSync* pending, bool hint) {
  HostFile file;
  const SlotReset opened = open_lastread(host, events, name, expected, hint, &file);
  if (opened != SlotReset::Done) return opened;
  if (events.wants_each_user()) {
    events.lastread_preview(name);
    for (uint32_t i = 1; i < users.count; ++i) {
      const SortEntry& entry = users.entries[i];
      if (!is_selected(users, entry)) continue;
      events.lastread_preview_user(entry.record_no, entry.lastread_ptr);
    }
  }
  return zero_opened_slots(host, writer, events, name, std::move(file), slot_width(msgbase_type), selected, area,
                           pending);
}
