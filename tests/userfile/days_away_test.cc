#include "userfile/days_away.h"

#include <gtest/gtest.h>

#include "support/board.h"

namespace {

// Days from 1970-01-01 to a date, counted independently: every year
// divisible by 4 is a leap year, as the day count of the user file has it.
int32_t julian_style_day(int year, int month, int day) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = 0;
  for (int y = 1970; y < year; ++y) days += (y % 4 == 0) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kLengths[m - 1] + ((m == 2 && year % 4 == 0) ? 1 : 0);
  return days + day - 1;
}

uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TEST(DaysAway, AgreesWithCalendarForEveryValidDate1980To2107) {
  const struct {
    int64_t now;
    int32_t offset;
  } clocks[] = {{kTestNow, 0}, {kTestNow, 13 * 3600}, {4102444800 + 86400 * 59, 0} /* 2100-03-01 */};
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const auto& clock : clocks) {
    TestHost t(clock.now, clock.offset);
    const int32_t today = static_cast<int32_t>((clock.now + clock.offset) / 86400);
    EXPECT_EQ(today_day_number(t.host), today);
    // The clock's day number is a real one; dates are counted Julian-style,
    // so from 2100-03-01 on the result is one less than the true difference.
    int failures = 0;
    for (int year = 1980; year <= 2107; ++year) {
      for (int month = 1; month <= 12; ++month) {
        const int length = kLengths[month - 1] + ((month == 2 && year % 4 == 0) ? 1 : 0);
        for (int day = 1; day <= length; ++day) {
          const int32_t difference = today - julian_style_day(year, month, day);
          const auto expected = static_cast<int16_t>(static_cast<uint16_t>(difference & 0xFFFF));
          const int16_t got = days_away(t.host, dos_date(year, month, day));
          if (got != expected && ++failures < 5) {
            ADD_FAILURE() << year << "-" << month << "-" << day << " got " << got << " want " << expected;
          }
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST(DaysAway, EdgeCases) {
  TestHost t;
  const int32_t today = kTestToday;
  const struct {
    uint16_t date;
    int32_t want;
    const char* what;
  } cases[] = {
      {pack_date(today), 0, "today"},
      {pack_date(today - 1), 1, "yesterday"},
      {pack_date(today + 1), -1, "tomorrow"},
      {0, today - 3651, "date word 0"},
      {dos_date(1995, 3, 0), today - julian_style_day(1995, 2, 28), "day 0 is the last of the month before"},
      {dos_date(1995, 2, 29), today - julian_style_day(1995, 3, 1), "29 Feb 1995 runs on"},
      {dos_date(1994, 2, 30), today - julian_style_day(1994, 3, 2), "30 Feb 1994 runs on"},
      {dos_date(1996, 0, 10), today - julian_style_day(1996, 1, 10), "month 0 counts as January"},
      {dos_date(1996, 2, 29), today - julian_style_day(1996, 2, 29), "1996 leap day"},
      {dos_date(2000, 2, 29), today - julian_style_day(2000, 2, 29), "2000 leap day"},
      {dos_date(1999, 13, 1), today - julian_style_day(2000, 1, 1), "month 13 runs on past December"},
      {dos_date(1999, 15, 31), today - julian_style_day(2000, 1, 31), "month 15 as 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(days_away(t.host, c.date), c.want) << c.what;
  // 2100 counts 29 February as a day.
  EXPECT_EQ(days_away(t.host, dos_date(2100, 2, 28)) - days_away(t.host, dos_date(2100, 3, 1)), 2);
}

TEST(DaysAway, TodayIsTheLocalDate) {
  // 23:30 UTC on 16 Dec is already 17 Dec two hours east of Greenwich.
  TestHost t(kTestNow + 11 * 3600 + 1800, 2 * 3600);
  EXPECT_EQ(days_away(t.host, pack_date(kTestToday + 1)), 0);
}

}  // namespace
