#include "lastread/slot_reset.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"

namespace {

bool is_selected(const RunContext& ctx, const SortEntry& entry) {
  return entry.archived > 0 || ctx.settings.reset_all_lastread > 0;
}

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

bool bit(const uint64_t* bitmap, uint32_t slot) { return (bitmap[slot / 64] >> (slot % 64)) & 1u; }

// The absolute path a lastread name was tried at, and the words that go
// with it: a relative path in AREA.DAT is taken from the current directory.
// Said only where it explains something: run from another directory than
// AREA.DAT's (`hint`).
std::string tried_at(Host& host, const char* name, bool hint, std::string* why) {
  if (hint && !host.map_name(name).starts_with("/")) {
    *why += "; the path in AREA.DAT is relative: it is taken from the current directory";
  }
  return host_absolute_path(host, name);
}

// A lastread file missing from a directory that exists has no slots to
// reset; a missing directory means the area is not where AREA.DAT says.
SlotReset open_outcome(Host& host, const char* name, HostError err) {
  return err.missing() && host.parent_is_dir(name) ? SlotReset::Missing : SlotReset::Failed;
}

// Reports a lastread file that did not open, with the absolute path that
// was tried; tells whether the area failed or simply has no file to reset.
SlotReset report_open_failure(Host& host, const char* name, HostError err, bool hint) {
  console_printf("\nCould not open %s", shown_file_text(name).c_str());
  std::string why = err.words();
  const std::string path = tried_at(host, name, hint, &why);
  console_reason(path.c_str(), why);
  return open_outcome(host, name, err);
}

// A write or flush that failed after the file opened: the console says it
// in the pass's closing line, standard error here, with the file.
void report_write_failure(Host& host, const char* name, HostError err) {
  std::string why = std::string("could not be written: ") + err.words();
  const std::string path = tried_at(host, name, false, &why);
  console_reason(path.c_str(), why);
}

SlotReset refuse_open(const char* name, const std::string& why) {
  console_printf("\nCould not open %s", shown_file_text(name).c_str());
  console_reason(name, why);
  return SlotReset::Failed;
}

// Opens a lastread file for writing, provided it is still the file that
// was there when AREA.DAT was read (`expected`; inode 0: none was); on
// failure reports it and tells whether the area failed or simply has no
// file to reset.
SlotReset open_lastread(Host& host, const char* name, const ExpectedFile& expected, bool hint, HostFile* file) {
  if (!expected.known) return refuse_open(name, "the journal does not record which file this was");
  const HostError err = host.open(name, OpenMode::WriteExisting, file);
  if (err) return report_open_failure(host, name, err, hint);
  FileId id;
  if (const HostError stat_err = host.file_id(file, &id)) {
    host.close(file);
    return refuse_open(name, stat_err.words());
  }
  if (expected.id.ino == 0 || !same_file(id, expected.id)) {
    host.close(file);
    return refuse_open(name, "not the file that was there when AREA.DAT was read");
  }
  return SlotReset::Done;
}

}  // namespace

SlotReset probe_lastread_file(Host& host, const char* name, bool hint, FileId* id) {
  *id = FileId{};
  HostFile file;
  if (const HostError err = host.open(name, OpenMode::CheckWritable, &file)) {
    // Nothing to reset is no failure: the pass says so in its turn.
    const SlotReset outcome = open_outcome(host, name, err);
    if (outcome == SlotReset::Failed) report_open_failure(host, name, err, hint);
    return outcome;
  }
  *id = file.opened;
  return SlotReset::Done;
}

void selected_pointers(const RunContext& ctx, const SortEntry* entries, uint64_t* bitmap) {
  std::memset(bitmap, 0, kPointerWords * sizeof(uint64_t));
  const uint32_t count = ctx.counters.record_count;
  for (uint32_t i = 1; i < count; ++i) {
    if (is_selected(ctx, entries[i])) bitmap[entries[i].lastread_ptr / 64] |= uint64_t{1} << (entries[i].lastread_ptr % 64);
  }
}

void finish_pending_sync(PendingSync* pending, std::vector<size_t>* failed) {
  for (PendingSync::FileSystem& fs : pending->file_systems) {
    Host& host = *fs.file.host;
    if (const HostError err = host.sync_fs(&fs.file)) {
      failed->insert(failed->end(), fs.areas.begin(), fs.areas.end());
      for (const std::string& name : fs.names) report_write_failure(host, name.c_str(), err);
    }
    host.close(&fs.file);
  }
  pending->file_systems.clear();
}

SlotReset zero_lastread_slots(Host& host, const char* name, const ExpectedFile& expected, uint32_t width,
                              const uint64_t* bitmap, size_t area, PendingSync* pending, bool hint) {
  HostFile file;
  const SlotReset opened = open_lastread(host, name, expected, hint, &file);
  if (opened != SlotReset::Done) return opened;
  // Each stretch of adjacent selected slots is one write, and the area's
  // writes go to the host as one batch; no byte outside the selected slots
  // is written, since the board's nodes may be writing the others.
  std::vector<WritePiece> pieces;
  uint32_t slot = 0;
  while (slot < kLastreadPointers) {
    if (slot % 64 == 0 && bitmap[slot / 64] == 0) {
      slot += 64;
      continue;
    }
    if (!bit(bitmap, slot)) {
      ++slot;
      continue;
    }
    const uint32_t first = slot;
    while (slot < kLastreadPointers && bit(bitmap, slot)) ++slot;
    add_zero_pieces(first, slot, width, &pieces);
  }
  HostError err = host.write_pieces(&file, pieces.data(), pieces.size());
  FileId id;
  if (!err) err = host.file_id(&file, &id);
  if (err) {
    report_write_failure(host, name, err);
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

SlotReset reset_lastread_slots(const RunContext& ctx, const SortEntry* entries, const uint64_t* selected,
                               const char* name, const ExpectedFile& expected, int msgbase_type, size_t area,
                               PendingSync* pending, bool hint) {
  if (ctx.settings.test_mode == 0) {
    return zero_lastread_slots(ctx.host, name, expected, slot_width(msgbase_type), selected, area, pending, hint);
  }
  HostFile file;
  const SlotReset opened = open_lastread(ctx.host, name, expected, hint, &file);
  if (opened != SlotReset::Done) return opened;
  console_printf("\n  %s", shown_file_text(name).c_str());
  const uint32_t count = ctx.counters.record_count;
  for (uint32_t i = 1; i < count; ++i) {
    if (!is_selected(ctx, entries[i])) continue;
    console_printf("\n  ..archived user %u, lastread-pointer %u", static_cast<unsigned>(entries[i].record_no),
                   static_cast<unsigned>(entries[i].lastread_ptr));
  }
  ctx.host.close(&file);
  return SlotReset::Done;
}
