// The night's speaker: dravelok-nightly's own lines in the log (standard
// output once the log is open) and on standard error. The run inside the
// night speaks through its own ConsolePresenter.
#ifndef DRAVELOK_RUN_NIGHT_PRESENTER_H_
#define DRAVELOK_RUN_NIGHT_PRESENTER_H_

#include <cstdint>
#include <string>

#include "platform/console.h"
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

class NightPresenter {
 public:
  NightPresenter(Host& host, Console& err) : host_(host), err_(err) {}

  // Before the log: standard error alone.
  void today_refused(const char* today);
  void limits_unset();
  void setting_wrong(NightSetting setting, const std::string& value);
  void log_unwritable(const std::string& log, HostError err);
  void undo_not_a_date(const std::string& date);
  void undo_no_backup(const std::string& generation, const std::string& date);

  // In the log; what a sysop must look at also on standard error.
  /// The dated line that opens the night; `accept` the --accept limit.
  void night_started(const std::string& stamp, const std::string& board, const std::string& limits,
                     const std::string& generation, const uint64_t* accept);
  void test_mode_unguarded();
  void held_back(const HeldBack& held);
  void backup_failed(const BackupTrouble& why);
  void backup_left_out(const std::string& name);
  void backup_kept(const std::string& generation);
  void backup_made(const std::string& generation, size_t files, uint64_t bytes);
  void pruned(const std::string& name);
  void not_pruned(const BackupTrouble& why);
  void night_ended(const std::string& stamp, const std::string& date, int status);
  void flush() { err_.flush(); }

 private:
  void log_line(const std::string& text, bool in_run = true);
  Host& host_;
  Console& err_;
};

#endif  // DRAVELOK_RUN_NIGHT_PRESENTER_H_
