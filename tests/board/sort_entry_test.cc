// The order of the new user file: record 0 first, then by descending key,
// users of equal keys in the order of the file, whatever memory there is.
#include "board/sort_entry.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/testing/fault_host.h"
#include "platform/host/system_host.h"

namespace {

TEST(Sort, RecordZeroStaysFirstAndKeysDescendAsNumbers) {
  std::vector<SortEntry> e = {
      {0, 0, 5, 0, 0}, {1, 1, 0x06000000, 0, 0}, {2, 2, -0x01000000, 0, 0}, {3, 3, 0x7F000000, 0, 0},
      {4, 4, 0, 0, 0}, {5, 5, static_cast<int32_t>(0x80000000), 0, 0}, {6, 6, 0x06000000, 0, 0},
  };
  SystemHost host;
  sort_entries(host, e.data(), static_cast<uint32_t>(e.size()));
  EXPECT_EQ(e[0].record_no, 0);
  for (size_t i = 2; i < e.size(); ++i) EXPECT_GE(e[i - 1].sort_key, e[i].sort_key) << i;
  EXPECT_EQ(e[1].record_no, 3);
  EXPECT_EQ(e.back().record_no, 5);
  SortEntry big{0, 0, 0x7FFFFFFF, 0, 0}, small{0, 0, -5, 0, 0}, same{0, 0, -5, 0, 0};
  EXPECT_EQ(compare_sort_entries(&big, &small), -1);
  EXPECT_EQ(compare_sort_entries(&small, &big), 1);
  EXPECT_EQ(compare_sort_entries(&small, &same), 0);
}

TEST(Sort, WithoutSpareMemorySortsInPlaceToTheSameUsersInTheSameOrder) {
  std::vector<SortEntry> e(500);
  uint32_t x = 7;
  for (uint32_t i = 0; i < e.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    e[i] = SortEntry{static_cast<uint16_t>(i), 0, static_cast<int32_t>(x % 64) - 20, 0, 0};  // many ties, some negative
  }
  auto radix = e;
  SystemHost system;
  sort_entries(system, radix.data(), static_cast<uint32_t>(radix.size()));
  FaultHost no_memory(system);
  no_memory.faults = {{HostOp::Alloc, "", 1, 12}};
  auto in_place = e;
  sort_entries(no_memory, in_place.data(), static_cast<uint32_t>(in_place.size()));
  EXPECT_EQ(radix[0].record_no, 0);
  EXPECT_EQ(in_place[0].record_no, 0);
  for (size_t i = 1; i < e.size(); ++i) {
    // One user file, one order: the same user at every place.
    EXPECT_EQ(radix[i].record_no, in_place[i].record_no) << i;
    if (i > 1) {
      EXPECT_GE(radix[i - 1].sort_key, radix[i].sort_key) << i;
      if (radix[i - 1].sort_key == radix[i].sort_key) {
        EXPECT_LT(radix[i - 1].record_no, radix[i].record_no) << i;
      }
    }
  }
}

}  // namespace
