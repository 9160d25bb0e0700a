// The sort array: one entry per user of USER.BBS, in the order the new
// user file takes.
#ifndef DRAVELOK_BOARD_SORT_ENTRY_H_
#define DRAVELOK_BOARD_SORT_ENTRY_H_

#include <cstdint>

#include "platform/host/host.h"

struct SortEntry {
  uint16_t record_no;     // position in USER.BBS as read, from 0
  uint16_t lastread_ptr;  // the user's slot in every lastread file
  int32_t sort_key;       // 0x7FFFFFFF for record 0; 0 once archived
  uint8_t archived;       // 1 once the rewrite archived the user
  int16_t days_away;      // counted once, by the scan, for the sort and the rewrite
};
static_assert(sizeof(SortEntry) == 12, "the day count lives in what was padding");

constexpr int32_t kRecordZeroKey = 0x7FFFFFFF;

/// Sort key of one record (at least 210 bytes) whose user has been away
/// `days` days: privilege, recency of the last call, number of calls and
/// keys 1 to 8, most significant first.
int32_t sort_key_of(const uint8_t* record, int16_t days);

/// -1 when a's key is the larger, 1 when it is the smaller, 0 when equal.
int compare_sort_entries(const SortEntry* a, const SortEntry* b);

/// Sorts entries 1 to count-1 by descending key, users of equal keys in
/// ascending record number, so that one user file always gives one order
/// whatever memory there is; entry 0 (record 0) stays first whatever its key.
/// `spare`, when given, has room for count-1 entries and is used up;
/// without it the sort finds its own.
void sort_entries(Host& host, SortEntry* entries, uint32_t count, SortEntry* spare = nullptr);

#endif  // DRAVELOK_BOARD_SORT_ENTRY_H_
