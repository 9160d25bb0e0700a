/*
 * Writes recorded lastread values back into their slots. The planned pass takes the areas in order
 * and hands each to the per-file function, which opens the file, joins neighbouring values into
 * single writes and leaves the file to a shared PendingSync. The flush at the end makes the writes
 * durable, so an area can still fail after its own call returned Done.
 */
#include "lastread/slot_values.h"

#include <string>

#include "board/pointer_bitmap.h"
#include "board/journal_values.h"

SlotReset put_back_slot_values(Host& host, BoardWriter& writer, RunEvents& events, const char* name,
                               const ExpectedFile& expected, uint32_t width, const uint64_t* write,
                               const std::vector<uint64_t>& recorded, const std::vector<uint8_t>& values, size_t area,
                               PendingSync* pending, bool hint) {
  HostFile file;
  const SlotReset opened = open_lastread(host, events, name, expected, hint, &file);
  if (opened != SlotReset::Done) return opened;
  // Adjacent slots whose values lie side by side are one write; the other
  // slots are the board's nodes' to write meanwhile.
  std::vector<WritePiece> pieces;
  size_t index = 0;  // of the next recorded pointer's value
  for (uint32_t p = 0; p < kLastreadPointers; ++p) {
    if (none_in_word_from(recorded.data(), p)) {
      p += 63;
      continue;
    }
    if (!has_pointer(recorded.data(), p)) continue;
    // The index advances for a recorded pointer even when `write` leaves it out, or later values
    // would shift. With 3, 5 and 9 recorded, 3 and 9 to write and width 4, the value of 9 is at
    // byte 8.
    const size_t at = index++ * width;
    if (!has_pointer(write, p) || at + width > values.size()) continue;
    const uint8_t* value = values.data() + at;
    const uint64_t offset = uint64_t{p} * width;
    WritePiece* last = pieces.empty() ? nullptr : &pieces.back();
    // Both the buffer and the file offset must continue the last piece. At width 4, recorded
    // pointers 4 and 5 make one piece of 8 bytes at offset 16; 4 and 6 have adjacent values but
    // offsets 16 and 24, so they stay two.
    if (last != nullptr && static_cast<const uint8_t*>(last->buffer) + last->length == value &&
        last->offset + last->length == offset) {
      last->length += width;
    } else {
      pieces.push_back(WritePiece{value, width, offset});
    }
  }
  return write_lastread_pieces(host, writer, events, name, std::move(file), pieces, area, pending);
}

std::vector<size_t> put_back_planned_values(const RunContext& ctx, const LastreadPlan& plan,
                                            const std::vector<JournalArea>& areas,
                                            const std::vector<uint64_t>& recorded) {
  std::vector<size_t> failed;
  PendingSync pending;
  for (size_t i = 0; i < plan.areas.size(); ++i) {
    const LastreadArea& area = plan.areas[i];
    if (area.invalid || i >= areas.size()) {
      plan.events->area_skipped(area.index, plan.area_dat);
      failed.push_back(i);
      continue;
    }
    const SlotReset r = put_back_slot_values(ctx.host, *ctx.writer, *ctx.events, area.name.c_str(),
                                             ExpectedFile{area.id, true}, slot_width(area.type), recorded.data(),
                                             recorded, areas[i].values, i, &pending, plan.relative_hint);
    // Missing is not counted as a failure.
    if (r == SlotReset::Failed) failed.push_back(i);
  }
  // Adds the areas whose flush failed, by the same index i, so the result need not be in ascending
  // order.
  finish_pending_sync(*ctx.writer, *ctx.events, &pending, &failed);
  return failed;
}
