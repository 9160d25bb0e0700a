// The night's speaker: dravelok-nightly's own lines in the log (standard
// output once the log is open) and on standard error. The run inside the
// night speaks through its own ConsolePresenter.
#ifndef DRAVELOK_RUN_NIGHT_PRESENTER_H_
#define DRAVELOK_RUN_NIGHT_PRESENTER_H_

#include <string>

#include "platform/console.h"
#include "platform/host/host.h"
#include "run/night_events.h"

class NightPresenter final : public NightEvents {
 public:
  NightPresenter(Host& host, Console& err) : host_(host), err_(err) {}

  // Before the log: standard error alone.
  void today_refused(const char* today) override;
  void limits_unset() override;
  void setting_wrong(NightSetting setting, const std::string& value) override;
  void log_unwritable(const std::string& log, HostError err) override;
  void undo_not_a_date(const std::string& date) override;
  void undo_no_backup(const std::string& generation, const std::string& date) override;

  // In the log; what a sysop must look at also on standard error.
  /// The dated line that opens the night; `accept` the --accept limit.
  void night_started(const std::string& stamp, const std::string& board, const std::string& limits,
                     const std::string& generation, const uint64_t* accept) override;
  void test_mode_unguarded() override;
  void held_back(const HeldBack& held) override;
  void backup_failed(const BackupTrouble& why) override;
  void backup_left_out(const std::string& name) override;
  void backup_kept(const std::string& generation) override;
  void backup_made(const std::string& generation, size_t files, uint64_t bytes) override;
  void pruned(const std::string& name) override;
  void not_pruned(const BackupTrouble& why) override;
  void night_ended(const std::string& stamp, const std::string& date, int status) override;
  void flush() { err_.flush(); }

 private:
  void log_line(const std::string& text, bool in_run = true);
  Host& host_;
  Console& err_;
};

#endif  // DRAVELOK_RUN_NIGHT_PRESENTER_H_
