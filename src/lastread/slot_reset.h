// Zeroing the lastread slots of selected users in one area's lastread file.
#ifndef DRAVELOK_LASTREAD_SLOT_RESET_H_
#define DRAVELOK_LASTREAD_SLOT_RESET_H_

#include <cstdint>

#include "engine/scan.h"

/// What became of one area's lastread file.
enum class SlotReset : uint8_t {
  Done,     // the slots were written and are durable (test mode: it opened)
  Missing,  // no such file in an existing directory: nothing to reset
  Failed,   // it could not be opened for writing, written or synced
};

/// The lastread pointers of the selected users as a bitmap of 65536 bits:
/// every entry from index 1 on that the rewrite archived, or every such
/// entry with /L.
void selected_pointers(const SortEntry* entries, uint64_t* bitmap);

/// Zeroes, in the existing file `name`, the slot (width 2 or 4 bytes, at
/// pointer x width) of every pointer set in `bitmap`, and makes the writes
/// durable. Never creates the file. Reports an open failure itself.
SlotReset zero_lastread_slots(const char* name, uint32_t width, const uint64_t* bitmap);

/// The reset of one area (type 1: 16-bit slots, type 2: 32-bit) for the
/// selected users. In test mode lists the users instead of writing, after
/// opening the file the same way.
SlotReset reset_lastread_slots(const SortEntry* entries, const char* name, int msgbase_type);

#endif  // DRAVELOK_LASTREAD_SLOT_RESET_H_
