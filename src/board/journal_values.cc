/*
 * Writes and reads the section of slot values in a journal entry, and judges beforehand whether
 * one would fit. The values name no pointer: their place follows from the entry's bitmap, so its
 * pointers and areas must be filled in before parsing.
 */
#include "board/journal_values.h"

#include <bit>
#include <cstring>

#include "userfile/user_record.h"

namespace {

constexpr uint8_t kValuesTag[4] = {'S', 'L', 'T', 'V'};

}  // namespace

void encode_slot_values(const JournalEntry& e, std::vector<uint8_t>* out) {
  out->insert(out->end(), kValuesTag, kValuesTag + 4);
  for (const JournalArea& area : e.areas) {
    const auto length = static_cast<uint32_t>(area.values.size());
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(length >> (8 * i)));
    out->insert(out->end(), area.values.begin(), area.values.end());
  }
}

bool parse_slot_values(const uint8_t** p, size_t* left, JournalEntry* e) {
  if (*left < 4 || std::memcmp(*p, kValuesTag, 4) != 0) return false;
  // Values stand for the pointers of the bitmap: without one they would
  // stand for nobody.
  if (e->pointers.size() != kPointerWords) return false;
  const size_t pointers = pointer_count(e->pointers);
  *p += 4;
  *left -= 4;
  for (JournalArea& area : e->areas) {
    if (*left < 4) return false;
    const uint64_t length = get_u32(*p);
    *p += 4;
    *left -= 4;
    // The length must match exactly: 3 pointers of width 4 take 12 bytes. It is also held against
    // what is left before anything is copied.
    if (length != pointers * area.width || length > *left) return false;
    area.values.assign(*p, *p + length);
    *p += length;
    *left -= static_cast<size_t>(length);
  }
  // Set only once every area has its values. A false return may come after *p has moved and some
  // areas are filled, so the entry is then not to be used.
  e->puts_back_values = true;
  return true;
}

bool journal_can_record_values(const std::vector<JournalArea>& areas, size_t pointers, JournalOverflow* why) {
  if (!journal_can_record(areas, why)) return false;
  size_t bytes = 0;
  // 100 pointers of width 4 with a 20-character path count as 4 + 400 + 64 + 20 = 488 bytes.
  for (const JournalArea& area : areas) bytes += 4 + pointers * area.width + 64 + area.path.size();
  if (bytes > kMaxJournalEntryBytes - kPointerWords * sizeof(uint64_t) - 1024) {
    why->kind = JournalOverflow::Kind::ValuesTooLarge;
    why->areas = areas.size();
    why->bytes = bytes;
    why->pointers = pointers;
    return false;
  }
  return true;
}
