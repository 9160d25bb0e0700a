// The lastread pointers as a bitmap, one bit each in kPointerWords words of
// 64: the slots a pass resets, the pointers a user file holds, those a
// journal recorded. The one way every part reads and writes one.
#ifndef DRAVELOK_BOARD_POINTER_BITMAP_H_
#define DRAVELOK_BOARD_POINTER_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/journal_entry.h"

/// A bitmap of kPointerWords words holding no pointer.
inline std::vector<uint64_t> no_pointers() { return std::vector<uint64_t>(kPointerWords, 0); }

inline bool has_pointer(const uint64_t* bits, uint32_t p) { return (bits[p / 64] >> (p % 64)) & 1u; }
inline void add_pointer(uint64_t* bits, uint32_t p) { bits[p / 64] |= uint64_t{1} << (p % 64); }
/// Takes `p` off; whether the bitmap held it.
inline bool drop_pointer(uint64_t* bits, uint32_t p) {
  const bool held = has_pointer(bits, p);
  bits[p / 64] &= ~(uint64_t{1} << (p % 64));
  return held;
}
/// Whether `p` begins a word of 64 pointers none of which is held: a walk
/// over the pointers passes over it whole.
inline bool none_in_word_from(const uint64_t* bits, uint32_t p) { return p % 64 == 0 && bits[p / 64] == 0; }

/// How many pointers a bitmap holds.
size_t pointer_count(const std::vector<uint64_t>& bitmap);

/// Where a pointer's value stands among a bitmap's values (its rank:
/// pointers below it that the bitmap holds).
size_t value_index(const std::vector<uint64_t>& bitmap, uint16_t pointer);

#endif  // DRAVELOK_BOARD_POINTER_BITMAP_H_
