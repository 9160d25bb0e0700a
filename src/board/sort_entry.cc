#include "board/sort_entry.h"

#include <algorithm>

#include "platform/host/host.h"
#include "userfile/user_record.h"

namespace {

// Largest signed key first: ascending order of the flipped, unsigned key.
uint32_t rank(const SortEntry& e) { return ~(static_cast<uint32_t>(e.sort_key) ^ 0x80000000u); }

// A radix sort on the keys: a few linear passes, each stable, so that
// entries of equal keys keep their order. The counts of all four digits
// are taken in one pass, as no move changes them.
void radix_sort(SortEntry* first, uint32_t n, SortEntry* spare) {
  uint32_t start[4][257] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = rank(first[i]);
    ++start[0][(r & 0xFF) + 1];
    ++start[1][((r >> 8) & 0xFF) + 1];
    ++start[2][((r >> 16) & 0xFF) + 1];
    ++start[3][(r >> 24) + 1];
  }
  SortEntry* from = first;
  SortEntry* to = spare;
  for (int digit = 0; digit < 4; ++digit) {
    const int shift = 8 * digit;
    uint32_t* s = start[digit];
    if (s[((rank(from[0]) >> shift) & 0xFF) + 1] == n) continue;  // one bucket: nothing to move
    for (int b = 0; b < 256; ++b) s[b + 1] += s[b];
    for (uint32_t i = 0; i < n; ++i) to[s[(rank(from[i]) >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

}  // namespace

int32_t sort_key_of(const uint8_t* record, int16_t days) {
  const int16_t recency = days <= 254 ? static_cast<int16_t>(254 - days) : int16_t{0};
  const uint16_t times = user_times(record);
  const uint32_t call_rank = times <= 2550 ? times / 10u : 255u;
  uint32_t key = static_cast<uint32_t>(static_cast<int32_t>(user_priv(record)) + 4);
  key = key * 256u + static_cast<uint32_t>(static_cast<int32_t>(recency));
  key = key * 256u + call_rank;
  key = key * 256u + (user_keys(record) & 0xFFu);
  return static_cast<int32_t>(key);
}

int compare_sort_entries(const SortEntry* a, const SortEntry* b) {
  if (a->sort_key < b->sort_key) return 1;
  if (a->sort_key > b->sort_key) return -1;
  return 0;
}

void sort_entries(Host& host, SortEntry* entries, uint32_t count, SortEntry* spare) {
  if (count < 3) return;
  SortEntry* first = entries + 1;
  const uint32_t n = count - 1;
  HostArray<SortEntry> own;
  if (spare == nullptr) {
    own = HostArray<SortEntry>(host, n);
    spare = own.data;
  }
  if (spare != nullptr) {
    // The scan lays the entries out in record order, so the radix sort's
    // stability gives equal keys in ascending record number.
    radix_sort(first, n, spare);
    return;
  }
  // Without memory for a second array, in place: the record number
  // settles what the key leaves equal, as the radix sort's order would.
  std::sort(first, first + n, [](const SortEntry& a, const SortEntry& b) {
    const int by_key = compare_sort_entries(&a, &b);
    return by_key != 0 ? by_key < 0 : a.record_no < b.record_no;
  });
}
