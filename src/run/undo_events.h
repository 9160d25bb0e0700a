// What a night undone tells of its own, as facts, beside the restore's
// (RunEvents): the console presenter says them, a test's listener records
// them.
#ifndef DRAVELOK_RUN_UNDO_EVENTS_H_
#define DRAVELOK_RUN_UNDO_EVENTS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "run/backup_reader.h"

class UndoEvents {
 public:
  virtual ~UndoEvents() = default;
  /// DATE is no date the undo takes.
  virtual void undo_date_refused(const std::string& typed) = 0;
  /// The backup of `date` cannot be used, and why; nothing undone.
  virtual void undo_backup_refused(const std::string& date, const UndoRefusal& why) = 0;
  /// A returning user the backup's USER.BBS does not hold: his slots are
  /// zeroed, as after any restore.
  virtual void undo_user_not_in_backup(const std::string& name, const std::string& date) = 0;
  /// How many returning users' lastread values came back, and from where.
  virtual void undo_values_put_back(size_t users, size_t areas, const std::string& date) = 0;
  /// What the next night's limits would do to them: `limits` as set
  /// (null: DRAVELOK_LIMITS unset), `refused` when a run would not take
  /// them, `again` of `users` would go again, `keeping` the limits that
  /// keep them all and `rules` each rule changed, "/D90N to /D121N".
  virtual void undo_limits_advice(const char* limits, bool refused, size_t users, size_t again,
                                  const std::string& keeping, const std::vector<std::string>& rules) = 0;
};

/// A caller's listener (a test's): it hears the undo's events and passes
/// each on to the presenter it is given, so the words stay as they are.
class UndoListener : public UndoEvents {
 public:
  virtual void pass_on_to(UndoEvents* speaker) = 0;
};

#endif  // DRAVELOK_RUN_UNDO_EVENTS_H_
