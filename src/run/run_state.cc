/*
 * Holds the counters and the archive stamp that the steps of a run share, and works out date text
 * by its own calendar arithmetic. build_archive_stamp cuts its pieces out of local_time_text,
 * which gets its date from civil_from_days; reset_run_state clears both globals for another run.
 */
#include "run/run_state.h"

#include <cstdio>
#include <cstring>

#include "platform/host.h"

RunCounters run_counters;
char archive_stamp[16];

namespace {

// Civil date of a day number counted from 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years here start on 1 March, so the leap day falls last. Day 0 gives doy 306 and mp 10, hence
  // 1 January, and the year gains 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

void local_time_text(int64_t when, char out[25]) {
  static const char* const kDays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t local = when + host_utc_offset(when);
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  // Division truncates toward zero, so -1 second must become second 86399 of day -1.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int year = 0, month = 0, day = 0;
  civil_from_days(days, &year, &month, &day);
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  std::snprintf(out, 25, "%s %s %02d %02d:%02d:%02d %04d", kDays[weekday], kMonths[month - 1], day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), year % 10000);
}

void build_archive_stamp() {
  char text[25];
  local_time_text(host_now(), text);
  std::memcpy(archive_stamp, " RMV: ", 6);
  // From "Wed Mar 05 14:07:09 1993" come "05 ", "Mar " and "93", filling bytes 6 to 14.
  std::memcpy(archive_stamp + 6, text + 8, 3);
  std::memcpy(archive_stamp + 9, text + 4, 4);
  std::memcpy(archive_stamp + 13, text + 22, 2);
  archive_stamp[15] = '\0';
}

void reset_run_state() {
  run_counters = RunCounters{};
  std::memset(archive_stamp, 0, sizeof archive_stamp);
}
