// The presenter's shared words and the command line's.
#include "run/console_presenter.h"

#include "board/identity.h"
#include "platform/text.h"
#include "userfile/user_record.h"

std::string two_boards_words(const std::string& there, const std::string& board) {
  return "relative in AREA.DAT, so taken from the current directory, but AREA.DAT's directory has another, " +
         there + ": two boards, nothing done; run the program inside the board it is meant for (cd " + board + ")";
}

void ConsolePresenter::terminated() { out_.printf("\n%s terminated!\n\n", program_name); }

// ---- The command line ---------------------------------------------------------

void ConsolePresenter::argument_notes(const RunSettings& settings) {
  for (const ArgumentNote& n : settings.notes) {
    if (n.refused) {
      out_.printf("%s", n.console_text.c_str());
      out_.note(shown_typed_text(n.arg.c_str()) + ": " + n.why);
    } else {
      out_.note(shown_typed_text(n.arg.c_str()) + " replaces " + shown_typed_text(n.earlier.c_str()) + " (" + n.why +
                ")");
    }
  }
}

void ConsolePresenter::limits_refused() { out_.printf("\nLimits not accepted: nothing listed\n\n"); }

void ConsolePresenter::criteria_summary(const RunSettings& s) {
  if (s.d_tally > 0) {
    out_.printf("\nArchive the following categories of users:");
    for (int i = 0; i < kLimitedLevels; ++i) {
      if (s.level_days[i]) {
        out_.printf("\n%12.12s users after %d days of inactivity", privilege_names[i], *s.level_days[i]);
      }
    }
  }
  if (s.one_timer_days) out_.printf("\nArchive one-timers after %d days of inactivity", *s.one_timer_days);
  if (s.d_tally > -1 || s.one_timer_days) {
    if (s.allow_netmail_balance > 0) out_.printf("\nArchiving also allowed for users with positive Netmail balance!");
    if (!s.allowed_keys.empty()) {
      out_.printf("\nArchiving also allowed for users with key/lock-values: ");
      for (int j = 0; j < 32; ++j) {
        if (s.allowed_keys.has(j)) out_.printf("%c", key_characters[j]);
      }
    }
  }
}
