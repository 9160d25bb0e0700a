// dravelok-nightly: one night of the board in the current directory, as
// the environment sets it: a dated line in the log, the guard, a backup and
// the pruning of old ones in the run's own frame, the run, an outcome line.
#ifndef DRAVELOK_RUN_NIGHTLY_H_
#define DRAVELOK_RUN_NIGHTLY_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

/// The night's own exit statuses, beside dravelok's (0 to 10).
constexpr int kNightBackupFailed = 20;  // no backup, so no run
constexpr int kNightHeldBack = 21;      // the guard held the night back, nothing changed
constexpr int kNightRefused = 2;        // a setting or the command line is wrong, nothing done

/// What the command line asks.
struct NightRequest {
  bool accept = false;   // --accept N: at most `accept_at_most` may go
  uint64_t accept_at_most = 0;
  std::string undo_date;  // --undo DATE, as typed
};

/// The default guard: a tenth of the users, within these bounds.
constexpr uint64_t kGuardPercent = 10;
constexpr uint64_t kGuardFloor = 20;
constexpr uint64_t kGuardCeiling = 200;

/// How many a night may archive before it is held back.
struct NightGuard {
  bool percent = false;  // `value` is a percentage of the users
  uint64_t value = 0;
  bool by_default = true;  // DRAVELOK_MAX_ARCHIVE not set
};

/// Reads DRAVELOK_MAX_ARCHIVE's value ("N", "N%"); false when it is neither.
bool parse_night_guard(const std::string& text, NightGuard* guard);
/// The most a night over `users` users may archive; 0 with a guard of 0
/// means no limit (see night_guard_off).
uint64_t night_guard_limit(const NightGuard& guard, uint64_t users);
bool night_guard_off(const NightGuard& guard);

class NightListener;

/// The whole night; returns the process's exit status.
int run_nightly(Host& host, const NightRequest& request);
/// The same with a caller's listener (a test's), which hears the night's
/// own events on their way to its presenter.
int run_nightly_in(Host& host, const NightRequest& request, NightListener* listener);

#endif  // DRAVELOK_RUN_NIGHTLY_H_
