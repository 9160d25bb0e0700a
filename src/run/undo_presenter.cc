// The words of a night undone, beside the restore's own.
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/console_presenter.h"

void ConsolePresenter::undo_date_refused(const std::string& typed) {
  const std::string shown = shown_typed_text(typed.c_str());
  out_.printf("\n'%s' is not a date: nothing undone\n\n", shown.c_str());
  out_.note("--undo " + shown + ": not a date (YYYY-MM-DD from 1980 to 2079)");
}

void ConsolePresenter::undo_backup_refused(const std::string& date, const std::string& file, const std::string& why) {
  out_.printf("\nThe backup of %s cannot be used: nothing undone\n\n", date.c_str());
  // Host paths already, the generation's and the board's: shown as they stand.
  out_.note(shown_typed_text(file.c_str()) + ": " + shown_typed_text(why.c_str()));
}

void ConsolePresenter::undo_user_not_in_backup(const std::string& name, const std::string& date) {
  const std::string shown = shown_file_text(name.c_str());
  out_.printf("\n%s is not in the backup of %s: his lastread slots are zeroed", shown.c_str(), date.c_str());
  out_.note(shown + ": not in USER.BBS of the backup of " + date + "; lastread slots zeroed");
}

void ConsolePresenter::undo_values_put_back(size_t users, size_t areas, const std::string& date) {
  out_.printf("Lastread positions of %u user%s put back from the backup of %s in %u message area%s\n",
              static_cast<unsigned>(users), users == 1 ? "" : "s", date.c_str(), static_cast<unsigned>(areas),
              areas == 1 ? "" : "s");
}

void ConsolePresenter::undo_limits_advice(const char* limits, bool refused, size_t users, size_t again,
                                          const std::string& keeping, const std::vector<std::string>& rules) {
  if (limits == nullptr) {
    out_.printf("DRAVELOK_LIMITS is not set: the next night archives none of them unless it is\n\n");
    return;
  }
  const std::string shown = shown_typed_text(limits);
  if (refused) {
    out_.printf("DRAVELOK_LIMITS '%s' is not accepted by a run: the next night does nothing until it is mended\n\n",
                shown.c_str());
    return;
  }
  if (again == 0) {
    out_.printf("The next night's limits, DRAVELOK_LIMITS '%s', archive none of them again\n\n", shown.c_str());
    return;
  }
  out_.printf("The next night would archive %u of these %u users again: change DRAVELOK_LIMITS '%s' to '%s'",
              static_cast<unsigned>(again), static_cast<unsigned>(users), shown.c_str(),
              shown_typed_text(keeping.c_str()).c_str());
  std::string changes;
  for (const std::string& rule : rules) changes += (changes.empty() ? "" : ", ") + rule;
  out_.printf(" (%s), or give them a key or the permanent status\n\n", shown_typed_text(changes.c_str()).c_str());
  out_.note("DRAVELOK_LIMITS: the next night archives " + std::to_string(again) + " of the users brought back again; '" +
            shown_typed_text(keeping.c_str()) + "' keeps them");
}
