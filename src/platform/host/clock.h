// The host's clock.
#ifndef DRAVELOK_PLATFORM_HOST_CLOCK_H_
#define DRAVELOK_PLATFORM_HOST_CLOCK_H_

#include <cstdint>

#include "platform/clock_setting.h"

class HostClock {
 public:
  virtual ~HostClock() = default;
  /// Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t now() = 0;
  /// Seconds by which local time is ahead of UTC at the given moment.
  virtual int32_t utc_offset(int64_t when) = 0;
  /// Whether DRAVELOK_TODAY holds now() still, as the system's hosts read
  /// it when they are made (see clock_setting.h); a test host's own fixed
  /// clock is not this one.
  virtual const ClockSetting& clock_setting() = 0;
};

#endif  // DRAVELOK_PLATFORM_HOST_CLOCK_H_
