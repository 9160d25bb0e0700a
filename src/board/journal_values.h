// The slot values a journal entry carries when a night is undone: each
// returning user's lastread values, to be written again at the pointer he
// holds now, in place of the zeros a restore writes.
//
// They follow the entry's areas as a tagged section: "SLTV", then for each
// area its values' length (32-bit little-endian) and the values. A program
// that knows no such section refuses the entry as foreign rather than zero
// the slots it was to put back.
#ifndef DRAVELOK_BOARD_JOURNAL_VALUES_H_
#define DRAVELOK_BOARD_JOURNAL_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "board/pointer_bitmap.h"

/// Appends the section of an entry that puts back values.
void encode_slot_values(const JournalEntry& entry, std::vector<uint8_t>* out);

/// Reads the section at *p (its *left bytes run to the payload's end) into
/// the entry's areas, and advances past it; false when it is not the
/// section or does not fit the entry's pointers and areas.
bool parse_slot_values(const uint8_t** p, size_t* left, JournalEntry* entry);

/// Whether an entry can carry these areas with `pointers` values each;
/// *why says what is too much.
bool journal_can_record_values(const std::vector<JournalArea>& areas, size_t pointers, JournalOverflow* why);

#endif  // DRAVELOK_BOARD_JOURNAL_VALUES_H_
