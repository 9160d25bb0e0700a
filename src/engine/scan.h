// The first pass over the user file: record size, record count and the
// sort array of one entry per user.
#ifndef DRAVELOK_ENGINE_SCAN_H_
#define DRAVELOK_ENGINE_SCAN_H_

#include <cstdint>

struct SortEntry {
  uint16_t record_no;     // position in USER.BBS as read, from 0
  uint16_t lastread_ptr;  // the user's slot in every lastread file
  int32_t sort_key;       // 0x7FFFFFFF for record 0; 0 once archived
  uint8_t archived;       // 1 once the rewrite archived the user
};

constexpr int32_t kRecordZeroKey = 0x7FFFFFFF;

/// Sort key of one record (at least 210 bytes): privilege, recency of the
/// last call, number of calls and keys 1 to 8, most significant first.
int32_t compute_sort_key(const uint8_t* record);

/// Reads USER.BBS in the user directory and returns the sort array
/// (release with host_free), or null after printing why it failed. Sets
/// record_size, record_count and records_read of run_counters.
SortEntry* scan_user_file();

/// -1 when a's key is the larger, 1 when it is the smaller, 0 when equal.
int compare_sort_entries(const SortEntry* a, const SortEntry* b);

/// Sorts entries 1 to count-1 by descending key; entry 0 (record 0) stays
/// first whatever its key.
void sort_entries(SortEntry* entries, uint32_t count);

#endif  // DRAVELOK_ENGINE_SCAN_H_
