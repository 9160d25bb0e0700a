// What dravelok-nightly tells of its own night, as facts: its presenter
// turns them into the log's and standard error's lines, a test's listener
// records them. The run inside the night tells its facts through RunEvents.
#ifndef DRAVELOK_RUN_NIGHT_EVENTS_H_
#define DRAVELOK_RUN_NIGHT_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host.h"
#include "run/night_backup.h"
#include "run/nightly.h"

/// A setting of the environment the night refuses.
enum class NightSetting : uint8_t { KeepNights, MaxArchive, BackupMax };

/// Who a guard held back: `going` of `users` would go, more than `limit`;
/// `accept`: the limit is the command line's --accept.
struct HeldBack {
  std::string limits;
  NightGuard guard;
  bool accept = false;
  uint64_t going = 0;
  uint64_t users = 0;
  uint64_t limit = 0;
};

class NightEvents {
 public:
  virtual ~NightEvents() = default;

  // Before the log.
  /// DRAVELOK_TODAY is set (to `today`) for a real night.
  virtual void today_refused(const char* today) = 0;
  /// DRAVELOK_LIMITS is unset or blank.
  virtual void limits_unset() = 0;
  /// A setting's value the night cannot take.
  virtual void setting_wrong(NightSetting setting, const std::string& value) = 0;
  /// The log cannot be opened for appending.
  virtual void log_unwritable(const std::string& log, HostError err) = 0;
  /// --undo's date is no date.
  virtual void undo_not_a_date(const std::string& date) = 0;
  /// No generation directory holds the night of `date`.
  virtual void undo_no_backup(const std::string& generation, const std::string& date) = 0;

  // In the log.
  /// The night begins; `accept` the --accept limit, or none.
  virtual void night_started(const std::string& stamp, const std::string& board, const std::string& limits,
                             const std::string& generation, const uint64_t* accept) = 0;
  /// A night in test mode goes without guard and backup.
  virtual void test_mode_unguarded() = 0;
  /// The guard held the night back.
  virtual void held_back(const HeldBack& held) = 0;
  /// The backup could not be made, so no run.
  virtual void backup_failed(const BackupTrouble& why) = 0;
  /// A board name the backup left out, being no regular file.
  virtual void backup_left_out(const std::string& name) = 0;
  /// An earlier night of the day made the generation, which stays.
  virtual void backup_kept(const std::string& generation) = 0;
  /// The generation made: `files` copies of `bytes` bytes in all.
  virtual void backup_made(const std::string& generation, size_t files, uint64_t bytes) = 0;
  /// An old generation removed.
  virtual void pruned(const std::string& name) = 0;
  /// An old generation that stays, and why.
  virtual void not_pruned(const BackupTrouble& why) = 0;
  /// The night's end with its exit status.
  virtual void night_ended(const std::string& stamp, const std::string& date, int status) = 0;
};

/// A caller's listener (a test's): it hears the night's events and passes
/// each on to the presenter it is given, so the words stay as they are.
class NightListener : public NightEvents {
 public:
  virtual void pass_on_to(NightEvents* speaker) = 0;
};

#endif  // DRAVELOK_RUN_NIGHT_EVENTS_H_
