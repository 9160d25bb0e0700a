// Listeners that keep what dravelok-nightly and a night undone tell of
// their own, one line of facts per event ("name(fact, fact, ...)"), and pass
// each event on to the presenter, so that a night's test checks what
// happened rather than the words for it.
#ifndef DRAVELOK_TESTS_SUPPORT_RECORDING_NIGHT_H_
#define DRAVELOK_TESTS_SUPPORT_RECORDING_NIGHT_H_

#include <string>
#include <vector>

#include "run/night_events.h"
#include "run/undo_events.h"
#include "support/recording_events.h"

/// A backup's trouble: "#fault, path, other, errno N, bytes, cap, #stays".
std::string night_fact(const BackupTrouble& why);
/// A guard: "default", "N" or "N%".
std::string night_fact(const NightGuard& guard);
/// Why a backup cannot be undone from: "#kind, file, board path, #flaw
/// kind, line, size, recorded, errno N, night".
std::string night_fact(const UndoRefusal& why);

class RecordingNight final : public NightListener {
 public:
  /// Every event the night told of its own, in order.
  std::vector<std::string> events;

  void pass_on_to(NightEvents* speaker) override { speaker_ = speaker; }

  void today_refused(const char* today) override;
  void limits_unset() override;
  void setting_wrong(NightSetting setting, const std::string& value) override;
  void log_unwritable(const std::string& log, HostError err) override;
  void undo_not_a_date(const std::string& date) override;
  void undo_no_backup(const std::string& generation, const std::string& date) override;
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

 private:
  void note(const std::string& name, const std::string& facts) { events.push_back(name + "(" + facts + ")"); }
  NightEvents* speaker_ = nullptr;
};

class RecordingUndo final : public UndoListener {
 public:
  /// Every event the undo told of its own, in order.
  std::vector<std::string> events;

  void pass_on_to(UndoEvents* speaker) override { speaker_ = speaker; }

  void undo_date_refused(const std::string& typed) override;
  void undo_backup_refused(const std::string& date, const UndoRefusal& why) override;
  void undo_user_not_in_backup(const std::string& name, const std::string& date) override;
  void undo_values_put_back(size_t users, size_t areas, const std::string& date) override;
  void undo_limits_advice(const char* limits, bool refused, size_t users, size_t again, const std::string& keeping,
                          const std::vector<std::string>& rules) override;

 private:
  void note(const std::string& name, const std::string& facts) { events.push_back(name + "(" + facts + ")"); }
  UndoEvents* speaker_ = nullptr;
};

#endif  // DRAVELOK_TESTS_SUPPORT_RECORDING_NIGHT_H_
