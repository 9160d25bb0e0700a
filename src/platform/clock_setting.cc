/*
 * Turns the clock variable's text into a fixed moment and tells the user about it. The text is
 * parsed as local seconds, converted to UTC with the host's offsets, and kept in a ClockSetting
 * together with the offset at that moment. The report adds the two again to show local time, or
 * gives the reason the parser left for a malformed value.
 */
#include "platform/clock_setting.h"

#include <chrono>
#include <cstdio>

#include "platform/console.h"
#include "platform/host/host.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 1980;  // DOS dates: 1980 to 2107
constexpr int kLastYear = 2107;

// The number of `count` digits at `text`, or -1 when one is no digit.
int digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    // A terminating NUL is no digit either, so the scan stops there.
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string moment_text(int64_t local) {
  int64_t days = local / kSecondsPerDay;
  int64_t second = local % kSecondsPerDay;
  // Division truncates toward zero, so a moment before 1970 needs its day moved back: -1 gives day
  // 0 and second -1, which become day -1 and second 86399, or 23:59:59 on 1969-12-31.
  if (second < 0) {
    second += kSecondsPerDay;
    --days;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  return text;
}

std::string offset_text(int32_t offset) {
  // The sign is printed apart from the magnitude: -12600 gives 210 minutes and the text UTC-03:30.
  // Seconds of an offset are dropped.
  const int32_t minutes = (offset < 0 ? -offset : offset) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

}  // namespace

// Sets *local only on success and *why only on failure. The date 1980-01-01 alone is day 3652 at
// noon, so 3652 * 86400 + 43200 = 315576000.
bool parse_local_moment(const char* text, int64_t* local, std::string* why) {
  const std::string shown = "'" + shown_typed_text(text) + "'";
  // Counting stops at 20, enough to tell a text of 19 characters from a longer one.
  size_t length = 0;
  while (text[length] != '\0' && length < 20) ++length;
  const bool with_time = length == 19;
  const int year = length >= 10 ? digits(text, 4) : -1;
  const int month = length >= 10 ? digits(text + 5, 2) : -1;
  const int day = length >= 10 ? digits(text + 8, 2) : -1;
  const int hour = with_time ? digits(text + 11, 2) : 12;
  const int minute = with_time ? digits(text + 14, 2) : 0;
  const int second = with_time ? digits(text + 17, 2) : 0;
  // The length is tested first, so the separators are read only within the text.
  const bool shaped = (length == 10 || with_time) && text[4] == '-' && text[7] == '-' &&
                      (!with_time || (text[10] == 'T' && text[13] == ':' && text[16] == ':')) && year >= 0 &&
                      month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0;
  if (!shaped) {
    *why = shown + " is not a date as YYYY-MM-DD or a local time as YYYY-MM-DDTHH:MM:SS";
    return false;
  }
  if (year < kFirstYear || year > kLastYear) {
    *why = shown + " is outside the years 1980 to 2107, which a board's dates can hold";
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Refuses what has the right shape but does not exist, such as month 13 or 2023-02-29.
  if (!date.ok()) {
    *why = shown + " is no day of the calendar";
    return false;
  }
  if (hour > 23 || minute > 59 || second > 59) {
    *why = shown + " is no time of day";
    return false;
  }
  *local = std::chrono::sys_days{date}.time_since_epoch().count() * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return true;
}

// Just after clocks go from UTC-5 to UTC-4 at 07:00 UTC, local 03:30 is first looked up as 03:30
// UTC, still at -5, which guesses 08:30 UTC; the offset there is -4, giving 07:30 UTC.
int64_t utc_of_local(Host& host, int64_t local) {
  // The offset of the moment the local time would be were it UTC is at
  // most one change of the clocks away from the right one; a second look
  // from there settles it.
  const int64_t guess = local - host.utc_offset(local);
  return local - host.utc_offset(guess);
}

ClockSetting read_clock_setting(Host& host) {
  ClockSetting clock;
  const char* value = host.getenv(kClockVariable);
  if (value == nullptr || value[0] == '\0') return clock;
  clock.value = value;
  int64_t local = 0;
  if (!parse_local_moment(value, &local, &clock.why)) {
    clock.state = ClockSetting::State::Malformed;
    return clock;
  }
  clock.state = ClockSetting::State::Fixed;
  clock.at = utc_of_local(host, local);
  // Asked again at the final moment, since the offsets used on the way there may belong to the
  // other side of a clock change.
  clock.offset = host.utc_offset(clock.at);
  return clock;
}

bool tell_clock_setting(Console& out) {
  const ClockSetting& clock = out.host().clock_setting();
  switch (clock.state) {
    case ClockSetting::State::Running:
      return true;
    case ClockSetting::State::Fixed:
      out.note(std::string(kClockVariable) + "=" + shown_typed_text(clock.value.c_str()) +
               ": the clock is fixed at " + moment_text(clock.at + clock.offset) + " local time (" +
               offset_text(clock.offset) + ")");
      return true;
    case ClockSetting::State::Malformed:
      // The reason already holds the value in its marked form; marking it again would garble
      // control characters.
      out.note(std::string(kClockVariable) + ": " + clock.why);
      return false;
  }
  // Reached only if the state is none of the enumerators.
  return false;
}
