/*
 * Reads the parts of a raw user record that need more than a fixed-offset load: text fields, the
 * archive stamp in the city field, and the tables behind privilege and key names. The stamp
 * functions build on has_archive_stamp, except the removal, which writes without checking.
 */
#include "userfile/user_record.h"

const char* const privilege_names[14] = {
    "Twit",  "-",      "Disgrace", "Limited", "Normal",  "Worthy", "Privil",
    "Favored", "Extra", "Clerk",   "Assist-Sysop", "CoSysop", "Sysop", "Hidden",
};

// The 33rd element is the terminating NUL; the 32 before it match the bits of a 32-bit key set.
const char key_characters[33] = "12345678abcdefghijklmnopqrstuvwx";

const char* privilege_name(int level) {
  if (level < -2 || level > 11) return "?";
  return privilege_names[level + 2];
}

uint32_t record_size_for(uint8_t length_code) {
  return length_code == 0 ? 180u : 20u * length_code;
}

FieldText field_text(const uint8_t* record, uint32_t offset, uint32_t width) {
  FieldText out{};
  if (width > kNameWidth) width = kNameWidth;
  for (uint32_t i = 0; i < width && record[offset + i] != 0; ++i) {
    out.text[i] = static_cast<char>(record[offset + i]);
  }
  return out;
}

bool has_archive_stamp(const uint8_t* record) { return std::memcmp(record + kStampOffset, " RMV: ", 6) == 0; }

std::string archive_date(const uint8_t* record) {
  if (!has_archive_stamp(record)) return std::string();
  // Six bytes of marker and nine of date leave the last of the 16 for the NUL.
  return std::string(reinterpret_cast<const char*>(record + kStampOffset + 6), 9);
}

std::string archived_city(const uint8_t* record) {
  if (!has_archive_stamp(record)) return field_text(record, kCityOffset, kCityWidth).text;
  std::string city(reinterpret_cast<const char*>(record + kCityOffset), kStampOffset - kCityOffset);
  const size_t nul = city.find('\0');
  if (nul != std::string::npos) city.resize(nul);
  while (!city.empty() && city.back() == ' ') city.pop_back();
  return city;
}

void remove_archive_stamp(uint8_t* record) {
  std::memset(record + kStampOffset, 0, kStampLength);
  // Stops at the first byte that is no blank, so blanks inside a city name such as "New York"
  // stay.
  for (uint32_t i = kStampOffset; i > kCityOffset && record[i - 1] == ' '; --i) record[i - 1] = 0;
}

bool record_size_accepted(uint32_t size) {
  return size % 20 == 0 && size >= kSmallestRecordSize && size <= kLargestRecordSize;
}

