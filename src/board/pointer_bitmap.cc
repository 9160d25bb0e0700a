/*
 * Counts set bits a word at a time, over a whole bitmap or below one pointer.
 */
#include "board/pointer_bitmap.h"

#include <bit>

size_t pointer_count(const std::vector<uint64_t>& bitmap) {
  size_t n = 0;
  for (uint64_t word : bitmap) n += static_cast<size_t>(std::popcount(word));
  return n;
}

size_t value_index(const std::vector<uint64_t>& bitmap, uint16_t pointer) {
  size_t n = 0;
  const size_t word = pointer / 64;
  for (size_t i = 0; i < word && i < bitmap.size(); ++i) n += static_cast<size_t>(std::popcount(bitmap[i]));
  if (word < bitmap.size() && pointer % 64 != 0) {
    // For pointer 70 the mask is (1 << 6) - 1: bits 0 to 5 of word 1, pointers 64 to 69.
    n += static_cast<size_t>(std::popcount(bitmap[word] & ((uint64_t{1} << (pointer % 64)) - 1)));
  }
  return n;
}
