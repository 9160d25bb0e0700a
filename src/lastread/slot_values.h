// Putting lastread values back, in place of the zeros a reset writes: a
// night undone gives each returning user the values his slots held before.
#ifndef DRAVELOK_LASTREAD_SLOT_VALUES_H_
#define DRAVELOK_LASTREAD_SLOT_VALUES_H_

#include <cstdint>
#include <vector>

#include "board/journal_entry.h"
#include "board/run_context.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "platform/host/host.h"

/// Writes, in the existing file `name`, the value of every pointer set in
/// `write` (a part of `recorded`): `values` holds `width` bytes for each
/// pointer of `recorded`, lowest first. Never creates the file, and writes
/// none that is not `expected`; no byte outside those slots. The writes
/// become durable with finish_pending_sync.
SlotReset put_back_slot_values(Host& host, BoardWriter& writer, RunEvents& events, const char* name,
                               const ExpectedFile& expected, uint32_t width, const uint64_t* write,
                               const std::vector<uint64_t>& recorded, const std::vector<uint8_t>& values, size_t area,
                               PendingSync* pending, bool hint);

/// The same for every area of a checked plan (none invalid), `areas` being
/// journal_areas(plan) with their values: the pointers of `recorded` get
/// their values back, durably. Returns the areas that failed (indices of
/// plan.areas).
std::vector<size_t> put_back_planned_values(const RunContext& ctx, const LastreadPlan& plan,
                                            const std::vector<JournalArea>& areas,
                                            const std::vector<uint64_t>& recorded);

#endif  // DRAVELOK_LASTREAD_SLOT_VALUES_H_
