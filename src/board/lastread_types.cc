/*
 * Answers for the lastread types by looking them up in kLastreadTypes. The slot width and the file
 * name need a code from that table, since lastread_type returns null for any other.
 */
#include "board/lastread_types.h"

namespace {

constexpr bool widths_agree() {
  for (const LastreadType& t : kLastreadTypes) {
    if (t.slot_width != t.journal_width || t.slot_width == 0) return false;
  }
  return true;
}
static_assert(widths_agree(), "a journal's width is read back as the slot width");

}  // namespace

uint32_t slot_width(int code) { return lastread_type(code)->slot_width; }

bool journal_width_known(uint64_t width) {
  for (const LastreadType& t : kLastreadTypes) {
    if (t.journal_width == width) return true;
  }
  return false;
}

std::string lastread_file_name(const char* area_path, int code) {
  const LastreadType& type = *lastread_type(code);
  std::string name = area_path;
  if (type.rule == LastreadNameRule::InDirectory) {
    if (name.empty() || name.back() != '\\') name += '\\';
    return name + type.text;
  }
  const size_t cut = name.find_last_of("\\:");
  const size_t component = cut == std::string::npos ? name.size() : name.size() - cut - 1;
  // With a cut of 8, C:\MSG\LONGAREANAME has a last component of 12 characters: 4 go, and the name
  // becomes C:\MSG\LONGAREA.SQL.
  if (component > type.cut) name.resize(name.size() - (component - type.cut));
  return name + type.text;
}
