/*
 * Turns the raw bytes of a user record into a UserRow and formats balances as text. describe_user
 * reads each field through the record accessors; for an archive record that carries a stamp, the
 * date and city come from the archive accessors instead, and iso_of_stamp converts the date. The
 * balance functions take hundredths, the listed one wrapping the value to 16 bits before it is
 * formatted.
 */
#include "report/user_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>

#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// "05 Mar 93" as "1993-03-05". The stamp keeps two digits of the year, and
// a run's clock lies within the packed dates' 1980 to 2107: 80 to 99 are
// 1980 to 1999, the rest from 2000.
std::string iso_of_stamp(const std::string& stamp) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto digits = [&](size_t at) {
    return std::isdigit(static_cast<unsigned char>(stamp[at])) && std::isdigit(static_cast<unsigned char>(stamp[at + 1]));
  };
  if (stamp.size() != 9 || !digits(0) || stamp[2] != ' ' || stamp[6] != ' ' || !digits(7)) return stamp;
  int m = 0;
  while (m < 12 && stamp.compare(3, 3, kMonths + 3 * m, 3) != 0) ++m;
  if (m == 12) return stamp;
  const int day = (stamp[0] - '0') * 10 + (stamp[1] - '0');
  const int year = (stamp[7] - '0') * 10 + (stamp[8] - '0');
  // A day above 31 does not fit the five day bits and would spill into the month.
  if (day > 31) return stamp;
  const int since_1980 = year < 80 ? year + 20 : year - 80;
  // Year from bit 9, month from bit 5, day below: "05 Mar 93" packs as 13 << 9 | 3 << 5 | 5, which
  // is 6757.
  const std::string iso = iso_date(static_cast<uint16_t>(since_1980 << 9 | (m + 1) << 5 | day));
  return iso.empty() ? stamp : iso;
}

}  // namespace

UserRow describe_user(const uint8_t* record, uint64_t position, bool archive, int32_t today) {
  UserRow row;
  row.position = position;
  row.name = field_text(record, kNameOffset, kNameWidth).text;
  if (archive && has_archive_stamp(record)) {
    row.archived = archive_date(record);
    row.archived_iso = iso_of_stamp(row.archived);
    row.city = archived_city(record);
  } else {
    row.city = field_text(record, kCityOffset, kCityWidth).text;
  }
  row.level = privilege_name(user_priv(record));
  row.last_call = iso_date(user_last_call_date(record));
  row.days_away = days_away_from(today, user_last_call_date(record));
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
  // The sign is printed apart because -5 / 100 is 0 and would lose it.
  std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                std::abs(hundredths) % 100);
  return text;
}

std::string listed_balance_text(int32_t hundredths) {
  // -2095 wraps to 65536 - 2095 = 63441, which is never negative and prints as 634.41.
  return balance_text(static_cast<int32_t>(static_cast<uint16_t>(hundredths)));
}
