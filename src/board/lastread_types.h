// The message-base types whose lastread files a run resets: for each, the
// code AREA.DAT gives it, how its file is named from the area's path, how
// wide a user's slot is and the width the journal records for its areas.
// A type the pass is to handle is added here and nowhere else.
#ifndef DRAVELOK_BOARD_LASTREAD_TYPES_H_
#define DRAVELOK_BOARD_LASTREAD_TYPES_H_

#include <cstdint>
#include <string>

/// How a type's lastread file is named from an area's path.
enum class LastreadNameRule : uint8_t {
  InDirectory,  // `text` in the directory the path names
  CutPath,      // the path, its last component cut to `cut` characters, then `text`
};

struct LastreadType {
  uint16_t code;          // msgbase_type in an AREA.DAT record
  LastreadNameRule rule;
  const char* text;       // the file's name (InDirectory) or the suffix (CutPath)
  uint8_t cut;            // CutPath: characters kept of the last component
  uint8_t slot_width;     // bytes of one user's slot, at pointer x width
  /// What the journal records as such an area's width. Recovery and a
  /// night undone take it as the slot width, so the two stay equal.
  uint8_t journal_width;
  /// Boards made to try the program out (dravelok-make-board): the
  /// folder its areas go in and the byte its slots are filled with.
  const char* sample_folder;
  uint8_t sample_fill;
};

inline constexpr LastreadType kLastreadTypes[] = {
    {1, LastreadNameRule::InDirectory, "LASTREAD.BBS", 0, 2, 2, "MSG", 0x5A},
    {2, LastreadNameRule::CutPath, ".SQL", 8, 4, 4, "SQL", 0xA5},
};

/// The type of an AREA.DAT code; null for a code the pass passes over.
constexpr const LastreadType* lastread_type(int code) {
  for (const LastreadType& t : kLastreadTypes) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

/// Slot width in bytes of a type's code (one of kLastreadTypes).
uint32_t slot_width(int code);

/// Whether a journal's recorded width is that of some type.
bool journal_width_known(uint64_t width);

/// Name of the lastread file of an area of type `code` (one of
/// kLastreadTypes) by its rule: InDirectory adds a backslash unless the
/// path ends in one (a colon or a slash does not count); CutPath takes the
/// last component as what follows the last backslash or colon.
std::string lastread_file_name(const char* area_path, int code);

#endif  // DRAVELOK_BOARD_LASTREAD_TYPES_H_
