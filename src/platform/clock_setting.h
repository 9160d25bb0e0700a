// DRAVELOK_TODAY: the clock held still at one moment of local time, for a
// rehearsal of a night on a copy of a board and for tests of boards made
// for a given day. A clock faker preloaded into the process does not reach
// a program run under an emulator (qemu-user, wine), so the host reads the
// moment itself.
#ifndef DRAVELOK_PLATFORM_CLOCK_SETTING_H_
#define DRAVELOK_PLATFORM_CLOCK_SETTING_H_

#include <cstdint>
#include <string>

class Console;
class Host;

inline constexpr char kClockVariable[] = "DRAVELOK_TODAY";

struct ClockSetting {
  enum class State : uint8_t { Running, Fixed, Malformed };
  State state = State::Running;
  std::string value;   // as set (Fixed, Malformed)
  int64_t at = 0;      // Fixed: seconds since 1970-01-01 00:00 UTC
  int32_t offset = 0;  // Fixed: local time's lead on UTC at that moment
  std::string why;     // Malformed: what is wrong with the value
};

/// Reads YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, a moment of 1980 to 2107 (the
/// years a board's dates can hold), as seconds of local time since
/// 1970-01-01 00:00. A date alone is that day at 12:00, as a board made
/// with --today is: noon is hours away from any change of the clocks and
/// stays on its day whatever time zone a mistake puts it in. False, with
/// the reason, for anything else.
bool parse_local_moment(const char* text, int64_t* local, std::string* why);

/// The moment whose local time, by the host's time zone, is `local`. A
/// local time the clocks skip (spring forward) is taken at the offset
/// before the change, so it lands after the change.
int64_t utc_of_local(Host& host, int64_t local);

/// DRAVELOK_TODAY as the host's environment and time zone have it; a
/// variable that is empty counts as not set.
ClockSetting read_clock_setting(Host& host);

/// What every program says first of a fixed clock: one line on standard
/// error ("PROGRAM: DRAVELOK_TODAY=VALUE: the clock is fixed at ..."), or
/// the refusal of a malformed value ("PROGRAM: DRAVELOK_TODAY: WHY"), and
/// false then: the program ends with status 2, having done nothing.
bool tell_clock_setting(Console& out);

#endif  // DRAVELOK_PLATFORM_CLOCK_SETTING_H_
