// Whole days between today and a user's packed last-call date.
#ifndef DRAVELOK_USERFILE_DAYS_AWAY_H_
#define DRAVELOK_USERFILE_DAYS_AWAY_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

/// Days from the packed DOS date `date` to today (local calendar date):
/// positive for a date in the past, 0 for today, negative for one ahead.
/// Every year divisible by 4 counts as a leap year (2100 included); day 0
/// of a month counts as the last day of the month before, a day beyond its
/// month runs on into the next; month 0 counts as January, months 13 to 15
/// run on past December. The result is the difference modulo 65536, as a
/// signed 16-bit value.
int16_t days_away(Host& host, uint16_t date);
/// The same from a given today (a day number, as today_day_number()): a
/// run counts every user from the one today it took at its start.
int16_t days_away_from(int32_t today, uint16_t date);

constexpr int64_t kSecondsPerDay = 86400;

/// Today's day number, counted from 1970-01-01 as day 0, in local time.
int32_t today_day_number(Host& host);
/// The same for the moment `utc_seconds` (seconds since 1970-01-01 UTC).
int32_t day_number_at(Host& host, int64_t utc_seconds);

/// Calendar date (Gregorian) of a day number counted from 1970-01-01.
void civil_from_days(int64_t day_number, int* year, int* month, int* day);

/// Packed DOS date of a day number (years 1980 to 2107).
uint16_t pack_dos_date(int32_t day_number);

/// The packed DOS date as "YYYY-MM-DD", or "" when it names no calendar
/// day (day 0, a day past its month's end, month 0 or 13 to 15).
std::string iso_date(uint16_t packed);

/// Packed DOS time (hours, minutes, seconds / 2) of a moment given in
/// seconds of local time.
uint16_t pack_dos_time(int64_t local_seconds);

#endif  // DRAVELOK_USERFILE_DAYS_AWAY_H_
