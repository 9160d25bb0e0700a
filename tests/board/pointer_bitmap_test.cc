#include "board/pointer_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pointers at the edges of a word and of the bitmap, each on its own
// and all together: a bit taken for its neighbour, or a rank counted a word
// off, shows in one of them.
TEST(PointerBitmap, EachPointerIsItsOwnBitAndItsRankCountsThoseBelow) {
  const std::vector<uint32_t> edges = {0, 1, 63, 64, 65, 127, 128, 4095, 65472, 65534, 65535};
  for (const uint32_t p : edges) {
    std::vector<uint64_t> bits = no_pointers();
    ASSERT_EQ(bits.size(), kPointerWords);
    add_pointer(bits.data(), p);
    EXPECT_EQ(pointer_count(bits), 1u) << p;
    for (const uint32_t q : edges) EXPECT_EQ(has_pointer(bits.data(), q), q == p) << p << " " << q;
    EXPECT_EQ(value_index(bits, static_cast<uint16_t>(p)), 0u) << p;
    if (p < 65535) {
      EXPECT_EQ(value_index(bits, static_cast<uint16_t>(p + 1)), 1u) << p;
    }
    EXPECT_FALSE(none_in_word_from(bits.data(), p / 64 * 64)) << p;
    EXPECT_TRUE(drop_pointer(bits.data(), p)) << p;
    EXPECT_FALSE(drop_pointer(bits.data(), p)) << "already gone " << p;
    EXPECT_EQ(pointer_count(bits), 0u) << p;
    EXPECT_TRUE(none_in_word_from(bits.data(), p / 64 * 64)) << p;
  }
  std::vector<uint64_t> all = no_pointers();
  for (const uint32_t p : edges) add_pointer(all.data(), p);
  EXPECT_EQ(pointer_count(all), edges.size());
  for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(value_index(all, static_cast<uint16_t>(edges[i])), i) << edges[i];
  // Only a word's first pointer stands for the word.
  EXPECT_FALSE(none_in_word_from(all.data(), 192 + 1));
  EXPECT_TRUE(none_in_word_from(all.data(), 192));
}

}  // namespace
