// Zeroing the lastread slots of selected users in one area's lastread file.
#ifndef DRAVELOK_LASTREAD_SLOT_RESET_H_
#define DRAVELOK_LASTREAD_SLOT_RESET_H_

#include <cstdint>

#include "engine/scan.h"

/// Zeroes, in the existing file `name`, the slot (2 bytes for type 1, 4 for
/// type 2, at lastread_ptr x width) of every entry from index 1 on that the
/// rewrite archived, or of every such entry with /L. Never creates the file.
/// In test mode lists the users instead of writing. Failures are reported
/// here; the caller goes on with its next area.
void reset_lastread_slots(const SortEntry* entries, const char* name, int msgbase_type);

#endif  // DRAVELOK_LASTREAD_SLOT_RESET_H_
