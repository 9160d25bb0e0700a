#include "lastread/slot_reset.h"

#include <cstring>

#include "platform/console.h"
#include "platform/host.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

bool selected(const SortEntry& entry) { return entry.archived > 0 || run_settings.reset_all_lastread > 0; }

// Writes zeros over slots [first, end) of width `width`.
void zero_slots(HostFile* file, uint32_t first, uint32_t end, uint32_t width) {
  static const uint8_t kZeros[64 * 1024] = {};
  uint64_t offset = static_cast<uint64_t>(first) * width;
  uint64_t left = static_cast<uint64_t>(end - first) * width;
  while (left > 0) {
    const size_t n = left < sizeof kZeros ? static_cast<size_t>(left) : sizeof kZeros;
    host_write_at(file, kZeros, n, offset);  // not checked, as for one slot
    offset += n;
    left -= n;
  }
}

}  // namespace

void reset_lastread_slots(const SortEntry* entries, const char* name, int msgbase_type) {
  HostFile file;
  if (host_open(name, OpenMode::WriteExisting, &file) != 0) {
    console_printf("\nCould not open %s", name);
    return;
  }
  const uint32_t count = run_counters.record_count;
  if (run_settings.test_mode > 0) {
    console_printf("\n  %s", name);
    for (uint32_t i = 1; i < count; ++i) {
      if (!selected(entries[i])) continue;
      console_printf("\n  ..archived user %u, lastread-pointer %u", static_cast<unsigned>(entries[i].record_no),
                     static_cast<unsigned>(entries[i].lastread_ptr));
    }
    host_close(&file);
    return;
  }
  // Zeroing a slot twice gives what zeroing it once gives, so the selected
  // slots are collected and each stretch of adjacent ones written at once.
  static uint64_t wanted[65536 / 64];
  std::memset(wanted, 0, sizeof wanted);
  for (uint32_t i = 1; i < count; ++i) {
    if (selected(entries[i])) wanted[entries[i].lastread_ptr / 64] |= uint64_t{1} << (entries[i].lastread_ptr % 64);
  }
  const uint32_t width = msgbase_type == 1 ? 2 : 4;
  uint32_t slot = 0;
  while (slot < 65536) {
    if (wanted[slot / 64] == 0 && slot % 64 == 0) {
      slot += 64;
      continue;
    }
    if ((wanted[slot / 64] & (uint64_t{1} << (slot % 64))) == 0) {
      ++slot;
      continue;
    }
    const uint32_t first = slot;
    while (slot < 65536 && (wanted[slot / 64] & (uint64_t{1} << (slot % 64))) != 0) ++slot;
    zero_slots(&file, first, slot, width);
  }
  host_close(&file);
}
