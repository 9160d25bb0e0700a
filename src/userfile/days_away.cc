#include "userfile/days_away.h"

#include <cstdio>

#include "platform/host/host.h"

namespace {

// Days before the first of each month, January first, in a year of 365.
constexpr int16_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

}  // namespace

int32_t today_day_number(Host& host) { return day_number_at(host, host.now()); }

int32_t day_number_at(Host& host, int64_t utc_seconds) {
  const int64_t local = utc_seconds + host.utc_offset(utc_seconds);
  // Floor division, so that a moment before 1970 still falls on its day.
  int64_t day = local / kSecondsPerDay;
  if (local % kSecondsPerDay < 0) --day;
  return static_cast<int32_t>(day);
}

int16_t days_away(Host& host, uint16_t date) { return days_away_from(today_day_number(host), date); }

int16_t days_away_from(int32_t today, uint16_t date) {
  const int32_t day = date & 0x1F;
  const int32_t month = (date >> 5) & 0x0F;
  const int32_t year = (date >> 9) + 80;
  // Months past December sum the whole year and run on from there; month
  // 0 counts as January. A leap day lies before every month after February.
  const int32_t preceding = month > 12 ? 12 : month < 1 ? 0 : month - 1;
  const int32_t before = kDaysBefore[preceding] + (year % 4 == 0 && preceding >= 2 ? 1 : 0);
  const int32_t base = (102269 - 1461 * year) / 4;  // truncates toward zero
  const int32_t result = today + base - before - day + 1;
  return static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF));
}

void civil_from_days(int64_t day_number, int* year, int* month, int* day) {
  const int64_t z = day_number + 719468;  // days from 0000-03-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(m);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string iso_date(uint16_t packed) {
  const int day = packed & 31;
  const int month = (packed >> 5) & 15;
  const int year = 1980 + (packed >> 9);
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::string();
  if (month == 2 && day == 29 && (year % 4 != 0 || year == 2100)) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

uint16_t pack_dos_date(int32_t day_number) {
  int year = 0, month = 0, day = 0;
  civil_from_days(day_number, &year, &month, &day);
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t pack_dos_time(int64_t local_seconds) {
  const int64_t secs = ((local_seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  return static_cast<uint16_t>(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
}
