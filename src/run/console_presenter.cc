// The presenter's shared words and the command line's.
#include "run/console_presenter.h"

#include <iterator>

#include "board/identity.h"
#include "platform/text.h"
#include "userfile/user_record.h"

// Turns the outcome of reading the command line into words: a refused argument gets a console line
// and a reason on standard error, a replaced one a note on standard error alone, and the limits in
// force a summary on the console. An ArgumentFault is the index into one table of words that
// argument_notes and refusal_reasons share, so both give the same reason. Arguments as typed go
// through shown_typed_text before they are shown.
std::string two_boards_words(const std::string& there, const std::string& board) {
  return "relative in AREA.DAT, so taken from the current directory, but AREA.DAT's directory has another, " +
         there + ": two boards, nothing done; run the program inside the board it is meant for (cd " + board + ")";
}

void ConsolePresenter::terminated() { out_.printf("\n%s terminated!\n\n", program_name); }

// ---- The command line ---------------------------------------------------------

namespace {

// A refused argument's words: the console's line before and after the
// argument as typed, and the plain reason on standard error.
struct FaultWords {
  // The quote marks belong to `before` and `after`, so the argument goes between them bare:
  // "Directory '" + "/x" + "' not found, not accepted".
  const char* before;
  const char* after;
  const char* why;
};

// In the order of ArgumentFault.
constexpr FaultWords kFaultWords[] = {
    {"Parameter '", "' too long, not accepted", "longer than the 4000 characters a path may have here"},
    {"Directory '", "' is empty, not accepted", "an empty directory argument (an unset variable?) names no directory"},
    {"Directory '", "' not found, not accepted", "no such directory"},
    {"Parameter '", "' is not a number of days from 1 to 32767 with nothing after it, not accepted",
     "not a number of days from 1 to 32767 with nothing after it"},
    {"Invalid inactivity period, parameter '", "' ignored", "the period is not a number of days from 1 to 32767"},
    {"Invalid privilege, parameter '", "' ignored", "no privilege letter (T D L N W P F E C A) after the days"},
    {"Invalid key/lock value '", "' ignored", "keys are 1 to 8 and a to x, or * for all"},
    {"Directory of '", "' not found, not accepted", "the listing's directory does not exist"},
    {"Parameter '", "' is not a known option, not accepted", "not an option of this program"},
    {"Parameter '", "' looks like a path or joined options, not accepted", "give each option as an argument of its own"},
    {"Invalid parameter '", "', ignored", "not an option of this program"},
    {"Invalid command-line option, '", "' ignored", "only the user and the area directory stand without a slash"},
};
// Twelve rows need StrayArgument to be 11 and the last enumerator. One added after it would pass
// this check and index past the table; two rows swapped would pass it too.
static_assert(std::size(kFaultWords) == static_cast<size_t>(ArgumentFault::StrayArgument) + 1);

const FaultWords& fault_words(ArgumentFault fault) { return kFaultWords[static_cast<size_t>(fault)]; }

// level_index is read for LevelLimit alone, where it must be a valid index into privilege_names.
std::string replaced_words(const ArgumentNote& n) {
  switch (n.replaced) {
    case ReplacedValue::OneTimer: return "the one-timer limit";
    case ReplacedValue::LevelLimit: return std::string("the limit of ") + privilege_names[n.level_index] + " users";
    case ReplacedValue::PrintFile: return "the print file";
    case ReplacedValue::Keys: return "the keys allowed";
  }
  return "";
}

}  // namespace

void ConsolePresenter::argument_notes(const CommandLineNotes& said) {
  for (const ArgumentNote& n : said.notes) {
    if (n.refused) {
      const FaultWords w = fault_words(n.fault);
      // A bad key shows the one character, the rest the whole argument.
      const char one[2] = {n.key, '\0'};
      // For BadKey with key '9' the console shows '9', while the note below still carries the
      // whole argument.
      const std::string shown = shown_typed_text(n.fault == ArgumentFault::BadKey ? one : n.arg.c_str());
      out_.printf("\n%s%s%s", w.before, shown.c_str(), w.after);
      out_.note(shown_typed_text(n.arg.c_str()) + ": " + w.why);
    } else {
      out_.note(shown_typed_text(n.arg.c_str()) + " replaces " + shown_typed_text(n.earlier.c_str()) + " (" +
                replaced_words(n) + ")");
    }
  }
}

void ConsolePresenter::refusal_reasons(const CommandLineNotes& said) {
  for (const ArgumentNote& n : said.notes) {
    if (n.refused) out_.note(shown_typed_text(n.arg.c_str()) + ": " + fault_words(n.fault).why);
  }
}

void ConsolePresenter::limits_refused() { out_.printf("\nLimits not accepted: nothing listed\n\n"); }

void ConsolePresenter::criteria_summary(const RunSettings& s, const CommandLineNotes& said) {
  if (said.d_tally > 0) {
    out_.printf("\nArchive the following categories of users:");
    for (int i = 0; i < kLimitedLevels; ++i) {
      // A level without a limit gets no line.
      if (s.level_days[i]) {
        // %12.12s pads a short name on the left and cuts a long one at 12 characters, so the lines
        // align.
        out_.printf("\n%12.12s users after %d days of inactivity", privilege_names[i], *s.level_days[i]);
      }
    }
  }
  if (s.one_timer_days) out_.printf("\nArchive one-timers after %d days of inactivity", *s.one_timer_days);
  // A tally of 0 passes here but not the heading's test above: the exceptions are then told
  // without a list of levels. At -1 with no one-timer limit, nothing is printed.
  if (said.d_tally > -1 || s.one_timer_days) {
    if (s.allow_netmail_balance) out_.printf("\nArchiving also allowed for users with positive Netmail balance!");
    if (!s.allowed_keys.empty()) {
      out_.printf("\nArchiving also allowed for users with key/lock-values: ");
      // The 32 bits are the 8 digit keys and 24 letter keys (1 to 8, a to x). They print in bit
      // order, whatever order was typed.
      for (int j = 0; j < 32; ++j) {
        if (s.allowed_keys.has(j)) out_.printf("%c", key_characters[j]);
      }
    }
  }
}
