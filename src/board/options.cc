#include "board/options.h"

#include <cstring>

#include "platform/console.h"  // shown_typed_text
#include "platform/host/host.h"
#include "platform/text.h"
#include "userfile/user_record.h"

namespace {

constexpr int16_t kMaxDays = 32767;

// The arguments that last set each replaceable value, so that a later one
// with another value can say what it replaced. Batch files append
// overrides: the later value wins, and the operator hears of it.
struct Earlier {
  const char* one_timer = nullptr;
  const char* level[kLimitedLevels] = {};
  const char* print_file = nullptr;
  const char* keys = nullptr;
};

void replaced(RunSettings* s, const char* later, const char* earlier, const std::string& what) {
  s->notes.push_back(ArgumentNote{false, {}, later, what, earlier});
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The /D privilege letters and the levels they name.
constexpr char kLetters[] = "TDLNWPFECA";
constexpr int kLevels[] = {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The privilege level a /D letter names; false for none.
bool level_for_letter(char letter, int* level) {
  const char upper = ascii_upper(letter);
  for (int i = 0; kLetters[i] != '\0'; ++i) {
    if (kLetters[i] == upper) {
      *level = kLevels[i];
      return true;
    }
  }
  return false;
}

// An argument the run cannot use: the console's words for it as they
// stand, the reason on standard error, and the command line refused.
void reject(RunSettings* s, const std::string& console_text, const char* arg, const char* reason) {
  s->notes.push_back(ArgumentNote{true, console_text, arg, reason, {}});
  s->refused = 1;
}

// "\nBEFORE'ARG'AFTER", the argument as typed.
void refuse(RunSettings* s, const char* before, const char* arg, const char* after, const char* reason) {
  reject(s, std::string("\n") + before + "'" + shown_typed_text(arg) + "'" + after, arg, reason);
}

// Whether `text` (a directory, or the name of a /P argument) is longer than
// the program takes; the message shows the whole argument.
bool too_long(RunSettings* s, const char* text, const char* arg) {
  if (std::strlen(text) <= static_cast<size_t>(kMaxArgumentChars)) return false;
  refuse(s, "Parameter ", arg, " too long, not accepted", "longer than the 4000 characters a path may have here");
  return true;
}

// Copies a directory argument whole, ending in a backslash; refuses one
// that names no directory (after the drive mapping and case-blind names).
void set_directory(Host& host, RunSettings* s, std::string* dir, const char* arg) {
  if (too_long(s, arg, arg)) return;
  // A script's unset variable: taken as it stands, it would be the root.
  if (arg[0] == '\0') {
    refuse(s, "Directory ", arg, " is empty, not accepted",
           "an empty directory argument (an unset variable?) names no directory");
    return;
  }
  *dir = arg;
  if (dir->empty() || dir->back() != '\\') *dir += '\\';
  if (!host.is_dir(dir->c_str())) refuse(s, "Directory ", arg, " not found, not accepted", "no such directory");
}

bool has_separator(const char* text) { return std::strpbrk(text, "/\\") != nullptr; }

// A number of days written whole: 1 to 32767 in digits. *digits receives
// how many there were (all of them, however many).
bool read_days(const char* text, int16_t* days, int* digits) {
  int n = 0;
  while (is_digit(text[n])) ++n;
  *digits = n;
  int count = 0;
  const int32_t value = parse_digits(text, n > 5 ? 6 : n, &count);
  if (n == 0 || n > 5 || value <= 0 || value > kMaxDays) return false;
  *days = static_cast<int16_t>(value);
  return true;
}

void not_a_number_of_days(RunSettings* s, const char* arg) {
  refuse(s, "Parameter ", arg, " is not a number of days from 1 to 32767 with nothing after it, not accepted",
         "not a number of days from 1 to 32767 with nothing after it");
}

void parse_inactivity(RunSettings* s, Earlier* earlier, const char* arg) {
  ++s->d_tally;
  int digits = 0;
  int16_t period = 0;
  if (!read_days(arg + 2, &period, &digits)) {
    reject(s, "\nInvalid inactivity period, parameter '" + shown_typed_text(arg) + "' ignored", arg,
           "the period is not a number of days from 1 to 32767");
    return;
  }
  int level = 0;
  if (!level_for_letter(arg[2 + digits], &level)) {  // the end of the argument included
    // The period still counts in the tally, so that the summary shows its
    // heading as it always has.
    ++s->d_tally;
    reject(s, "\nInvalid privilege, parameter '" + shown_typed_text(arg) + "' ignored", arg,
           "no privilege letter (T D L N W P F E C A) after the days");
    return;
  }
  if (arg[3 + digits] != '\0') {
    not_a_number_of_days(s, arg);
    return;
  }
  const int index = level - kLowestLimitedLevel;
  std::optional<int16_t>& limit = s->level_days[index];
  if (earlier->level[index] != nullptr && limit != period) {
    replaced(s, arg, earlier->level[index], std::string("the limit of ") + privilege_names[index] + " users");
  }
  earlier->level[index] = arg;
  limit = period;
  ++s->d_tally;
}

void parse_keys(RunSettings* s, const char* arg) {
  s->allowed_keys = KeySet{};
  if (arg[2] == '*') {
    s->allowed_keys = KeySet::all();
    return;
  }
  for (const char* p = arg + 2; *p != '\0'; ++p) {
    const char c = *p;
    int bit = -1;
    if (c >= '1' && c <= '8') {
      bit = c - '1';
    } else if (c >= 'a' && c <= 'x') {
      bit = c - 'a' + 8;
    } else if (c >= 'A' && c <= 'X') {
      bit = c - 'A' + 8;
    }
    if (bit < 0) {
      const char one[2] = {c, '\0'};
      reject(s, "\nInvalid key/lock value '" + shown_typed_text(one) + "' ignored", arg,
             "keys are 1 to 8 and a to x, or * for all");
    } else {
      s->allowed_keys.add(bit);
    }
  }
}

// /K replaces the whole key set; a different set than before is said.
void parse_keys_replacing(RunSettings* s, Earlier* earlier, const char* arg) {
  const KeySet before = s->allowed_keys;
  const uint8_t refused_before = s->refused;
  parse_keys(s, arg);
  if (s->refused != refused_before) return;
  if (earlier->keys != nullptr && s->allowed_keys != before) replaced(s, arg, earlier->keys, "the keys allowed");
  earlier->keys = arg;
}

// /P: the listing, to the printer or to the file named.
void parse_print(Host& host, RunSettings* s, Earlier* earlier, const char* arg) {
  s->print_listing = 1;
  if (std::strlen(arg) <= 2 || too_long(s, arg + 2, arg)) return;
  if (earlier->print_file != nullptr && s->print_file != arg + 2) {
    replaced(s, arg, earlier->print_file, "the print file");
  }
  earlier->print_file = arg;
  s->print_file = arg + 2;
  if (has_separator(arg + 2) && !host.parent_is_dir(arg + 2)) {
    refuse(s, "Directory of ", arg, " not found, not accepted", "the listing's directory does not exist");
  }
}

void parse_option(Host& host, RunSettings* s, Earlier* earlier, const char* arg) {
  if (arg[0] == '-' && arg[1] == '-') {
    refuse(s, "Parameter ", arg, " is not a known option, not accepted", "not an option of this program");
    return;
  }
  // "/local/bbs" would be /L, "/D90N/30/T" a /D alone.
  if (ascii_upper(arg[1]) != 'P' && has_separator(arg + 1)) {
    refuse(s, "Parameter ", arg, " looks like a path or joined options, not accepted",
           "give each option as an argument of its own");
    return;
  }
  if (is_digit(arg[1])) {
    int digits = 0;
    int16_t days = 0;
    if (!read_days(arg + 1, &days, &digits) || arg[1 + digits] != '\0') {
      not_a_number_of_days(s, arg);
      return;
    }
    if (earlier->one_timer != nullptr && s->one_timer_days != days) replaced(s, arg, earlier->one_timer, "the one-timer limit");
    earlier->one_timer = arg;
    s->one_timer_days = days;
    return;
  }
  switch (ascii_upper(arg[1])) {
    case 'A': s->allow_netmail_balance = 1; break;
    case 'D': parse_inactivity(s, earlier, arg); break;
    case 'K': parse_keys_replacing(s, earlier, arg); break;
    case 'L': s->reset_all_lastread = 1; break;
    case 'P': parse_print(host, s, earlier, arg); break;
    case 'S': break;
    case 'T': s->test_mode = 1; break;
    default:
      reject(s, "\nInvalid parameter '" + shown_typed_text(arg) + "', ignored", arg, "not an option of this program");
      break;
  }
}

}  // namespace

std::optional<int16_t> level_limit(const RunSettings& s, int level) {
  if (level < kLowestLimitedLevel || level > kHighestLimitedLevel) return std::nullopt;
  return s.level_days[level - kLowestLimitedLevel];
}

char level_letter(int level) {
  for (int i = 0; kLetters[i] != '\0'; ++i) {
    if (kLevels[i] == level) return kLetters[i];
  }
  return '\0';
}

bool may_reset_lastread(const RunSettings& s) {
  if (s.one_timer_days || s.reset_all_lastread > 0) return true;
  for (const std::optional<int16_t>& limit : s.level_days) {
    if (limit) return true;
  }
  return false;
}

int32_t parse_digits(const char* text, int max_digits, int* count) {
  int32_t value = 0;
  int n = 0;
  while (n < max_digits && is_digit(text[n])) {
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  *count = n;
  return value;
}

CommandWish command_wish(int argc, const char* const* argv) {
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0) return CommandWish::Help;
    if ((arg[0] == '/' || arg[0] == '-') && (arg[1] == '?' || ascii_upper(arg[1]) == 'H')) return CommandWish::Help;
    version = version || std::strcmp(arg, "--version") == 0;
  }
  return version ? CommandWish::Version : CommandWish::Run;
}

void parse_options(Host& host, int argc, const char* const* argv, RunSettings* settings) {
  settings->level_days.fill(std::nullopt);
  settings->d_tally = -1;
  Earlier earlier;
  for (int position = 1; position < argc; ++position) {
    const char* arg = argv[position];
    // Whatever it is, an argument this long is a slip (a pasted file, a
    // runaway variable), and is counted whole.
    if (too_long(settings, arg, arg)) continue;
    if (arg[0] == '/' || arg[0] == '-') {
      parse_option(host, settings, &earlier, arg);
    } else if (position == 1) {
      set_directory(host, settings, &settings->user_dir, arg);
      settings->area_dir = settings->user_dir;
    } else if (position == 2) {
      set_directory(host, settings, &settings->area_dir, arg);
    } else {
      reject(settings, "\nInvalid command-line option, '" + shown_typed_text(arg) + "' ignored", arg,
             "only the user and the area directory stand without a slash");
    }
  }
}

std::vector<std::string> limit_words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t\n", at)) != std::string::npos) {
    const size_t end = line.find_first_of(" \t\n", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}
