#include "platform/clock_setting.h"

#include <gtest/gtest.h>

#include "support/board.h"

namespace {

TEST(ClockSetting, ReadsTheMomentsABoardCanHold) {
  const struct {
    const char* text;
    int64_t local;  // seconds of local time since 1970-01-01
  } good[] = {
      {"2040-03-01", 2214216000},           // a date alone is noon
      {"2024-02-29", 1709208000},           // a leap day
      {"1980-01-01T00:00:00", 315532800},   // the first moment a DOS date holds
      {"2107-12-31T23:59:59", 4354819199},  // and the last
      {"2038-01-19T03:14:08", 2147483648},  // the first second past 32 bits
  };
  for (const auto& g : good) {
    int64_t local = 0;
    std::string why;
    EXPECT_TRUE(parse_local_moment(g.text, &local, &why)) << g.text << ": " << why;
    EXPECT_EQ(local, g.local) << g.text;
  }
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"2040-3-1", "is not a date as YYYY-MM-DD or a local time as YYYY-MM-DDTHH:MM:SS"},
      {"2040-03-01 12:00:00", "is not a date as YYYY-MM-DD"},  // a space for the T
      {"2040-03-01T12:00", "is not a date as YYYY-MM-DD"},
      {"2040-03-01x", "is not a date as YYYY-MM-DD"},
      {"2040-03-01T12:00:00Z", "is not a date as YYYY-MM-DD"},  // local time only
      {"+040-03-01", "is not a date as YYYY-MM-DD"},
      {"today", "is not a date as YYYY-MM-DD"},
      {"2039-02-29", "is no day of the calendar"},
      {"2100-02-29", "is no day of the calendar"},
      {"2040-13-01", "is no day of the calendar"},
      {"2040-04-31", "is no day of the calendar"},
      {"2040-03-00", "is no day of the calendar"},
      {"2040-03-01T24:00:00", "is no time of day"},
      {"2040-03-01T12:60:00", "is no time of day"},
      {"1979-12-31", "is outside the years 1980 to 2107"},
      {"2108-01-01", "is outside the years 1980 to 2107"},
  };
  for (const auto& b : bad) {
    int64_t local = -1;
    std::string why;
    EXPECT_FALSE(parse_local_moment(b.text, &local, &why)) << b.text;
    EXPECT_EQ(why.rfind(std::string("'") + b.text + "' " + b.why, 0), 0u) << b.text << ": " << why;
  }
}

// The moment is the variable's local time by the host's time zone, said
// once; an empty variable is none.
TEST(ClockSetting, TheHostTurnsLocalTimeIntoTheMoment) {
  const struct {
    const char* value;
    int32_t offset;
    ClockSetting::State state;
    int64_t at;
    const char* said;  // how standard error begins
  } cases[] = {
      {"2040-03-01", 14 * 3600, ClockSetting::State::Fixed, 2214216000 - 14 * 3600,
       "dravelok: DRAVELOK_TODAY=2040-03-01: the clock is fixed at 2040-03-01 "},
      {"2040-03-01T06:30:00", -(9 * 3600 + 30 * 60), ClockSetting::State::Fixed,
       2214216000 - 5 * 3600 - 30 * 60 + 9 * 3600 + 30 * 60,
       "dravelok: DRAVELOK_TODAY=2040-03-01T06:30:00: the clock is fixed at 20"},
      {"", 0, ClockSetting::State::Running, 0, ""},
      {"2040-02-30", 0, ClockSetting::State::Malformed, 0,
       "dravelok: DRAVELOK_TODAY: '2040-02-30' is no day of the calendar\n"},
  };
  for (const auto& c : cases) {
    TestRun run;
    run.env["DRAVELOK_TODAY"] = c.value;
    SystemHost system(run.environment());
    FaultHost host(system);
    host.fixed_utc_offset = c.offset;
    std::string out, errors;
    host.out = &out;
    host.errors = &errors;
    const ClockSetting clock = read_clock_setting(host);
    EXPECT_EQ(clock.state, c.state) << c.value;
    EXPECT_EQ(clock.at, c.at) << c.value;
    // What is said is the system host's own reading, by the machine's
    // time zone (whole-process tests see its words in a zone they choose).
    Console console(host, "dravelok");
    EXPECT_EQ(tell_clock_setting(console), c.state != ClockSetting::State::Malformed) << c.value;
    EXPECT_EQ(errors.rfind(c.said, 0), 0u) << c.value << ": " << errors;
    EXPECT_EQ(errors.empty(), c.state == ClockSetting::State::Running) << c.value;
    EXPECT_EQ(out, "") << c.value;
  }
}

// The system's host holds its clock at the variable's moment, which is
// that local time by the machine's own time zone; a test's fixed clock
// is not the variable's.
TEST(ClockSetting, TheSystemClockStandsStill) {
  TestRun run;
  run.env["DRAVELOK_TODAY"] = "2038-01-19T03:14:08";
  SystemHost system(run.environment());
  ASSERT_EQ(system.clock_setting().state, ClockSetting::State::Fixed);
  const int64_t at = system.now();
  EXPECT_EQ(at + system.utc_offset(at), int64_t{2147483648});
  EXPECT_EQ(system.now(), at);
  FaultHost held(system);
  EXPECT_EQ(held.clock_setting().state, ClockSetting::State::Fixed);
  held.fixed_now = kTestNow;
  EXPECT_EQ(held.clock_setting().state, ClockSetting::State::Running);
  EXPECT_EQ(held.now(), kTestNow);
}

}  // namespace
