#include "report/user_rows.h"

#include <cstdio>
#include <cstdlib>

#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// The calendar date of a packed date, when it names one.
std::string date_text(uint16_t packed) {
  const int day = packed & 31;
  const int month = (packed >> 5) & 15;
  const int year = 1980 + (packed >> 9);
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace

UserRow describe_user(const uint8_t* record, uint64_t position, bool archive) {
  UserRow row;
  row.position = position;
  row.name = field_text(record, kNameOffset, kNameWidth).text;
  if (archive && has_archive_stamp(record)) {
    row.archived = archive_date(record);
    // Before the stamp: the first 20 bytes of the city, NULs made blanks.
    std::string city(reinterpret_cast<const char*>(record + kCityOffset), kStampOffset - kCityOffset);
    const size_t nul = city.find('\0');
    if (nul != std::string::npos) city.resize(nul);
    while (!city.empty() && city.back() == ' ') city.pop_back();
    row.city = city;
  } else {
    row.city = field_text(record, kCityOffset, kCityWidth).text;
  }
  row.level = privilege_name(user_priv(record));
  row.last_call = date_text(user_last_call_date(record));
  row.days_away = days_away(user_last_call_date(record), user_last_call_time(record));
  row.calls = user_times(record);
  const uint32_t keys = user_keys(record);
  for (int j = 0; j < 32; ++j) {
    if (keys & (1u << j)) row.keys += key_characters[j];
  }
  row.balance = static_cast<int32_t>(user_netmail_credit(record)) - static_cast<int32_t>(user_netmail_debit(record));
  row.permanent = (user_flags(record) & kPermanentFlag) != 0;
  row.lastread = user_lastread_ptr(record);
  return row;
}

std::string balance_text(int32_t hundredths) {
  char text[24];
  std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                std::abs(hundredths) % 100);
  return text;
}
