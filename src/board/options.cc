#include "board/options.h"

#include <cstring>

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

// One parse: the settings it fills and what it says of the arguments.
struct Parse {
  RunSettings* s;
  CommandLineNotes* said;
  Earlier earlier;
};

void replaced(Parse* p, const char* later, const char* earlier, ReplacedValue value, int level_index = 0) {
  p->said->notes.push_back(ArgumentNote{false, ArgumentFault::TooLong, value, later, '\0', level_index, earlier});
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

// An argument the run cannot use: noted, and the command line refused.
void reject(Parse* p, ArgumentFault fault, const char* arg, char key = '\0') {
  p->said->notes.push_back(ArgumentNote{true, fault, ReplacedValue::OneTimer, arg, key, 0, {}});
  p->s->refused = true;
}

// Whether `text` (a directory, or the name of a /P argument) is longer than
// the program takes; the note names the whole argument.
bool too_long(Parse* p, const char* text, const char* arg) {
  if (std::strlen(text) <= static_cast<size_t>(kMaxArgumentChars)) return false;
  reject(p, ArgumentFault::TooLong, arg);
  return true;
}

// Copies a directory argument whole, ending in a backslash; refuses one
// that names no directory (after the drive mapping and case-blind names).
void set_directory(Host& host, Parse* p, std::string* dir, const char* arg) {
  if (too_long(p, arg, arg)) return;
  // A script's unset variable: taken as it stands, it would be the root.
  if (arg[0] == '\0') {
    reject(p, ArgumentFault::DirectoryEmpty, arg);
    return;
  }
  *dir = arg;
  if (dir->empty() || dir->back() != '\\') *dir += '\\';
  if (!host.is_dir(dir->c_str())) reject(p, ArgumentFault::DirectoryMissing, arg);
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

void parse_inactivity(Parse* p, const char* arg) {
  RunSettings* s = p->s;
  ++p->said->d_tally;
  int digits = 0;
  int16_t period = 0;
  if (!read_days(arg + 2, &period, &digits)) {
    reject(p, ArgumentFault::BadPeriod, arg);
    return;
  }
  int level = 0;
  if (!level_for_letter(arg[2 + digits], &level)) {  // the end of the argument included
    // The period still counts in the tally, so that the summary shows its
    // heading as it always has.
    ++p->said->d_tally;
    reject(p, ArgumentFault::BadPrivilege, arg);
    return;
  }
  if (arg[3 + digits] != '\0') {
    reject(p, ArgumentFault::NotDays, arg);
    return;
  }
  const int index = level - kLowestLimitedLevel;
  std::optional<int16_t>& limit = s->level_days[index];
  if (p->earlier.level[index] != nullptr && limit != period) {
    replaced(p, arg, p->earlier.level[index], ReplacedValue::LevelLimit, index);
  }
  p->earlier.level[index] = arg;
  limit = period;
  ++p->said->d_tally;
}

void parse_keys(Parse* p, const char* arg) {
  RunSettings* s = p->s;
  s->allowed_keys = KeySet{};
  if (arg[2] == '*') {
    s->allowed_keys = KeySet::all();
    return;
  }
  for (const char* at = arg + 2; *at != '\0'; ++at) {
    const char c = *at;
    int bit = -1;
    if (c >= '1' && c <= '8') {
      bit = c - '1';
    } else if (c >= 'a' && c <= 'x') {
      bit = c - 'a' + 8;
    } else if (c >= 'A' && c <= 'X') {
      bit = c - 'A' + 8;
    }
    if (bit < 0) {
      reject(p, ArgumentFault::BadKey, arg, c);
    } else {
      s->allowed_keys.add(bit);
    }
  }
}

// /K replaces the whole key set; a different set than before is said.
void parse_keys_replacing(Parse* p, const char* arg) {
  const KeySet before = p->s->allowed_keys;
  const bool refused_before = p->s->refused;
  parse_keys(p, arg);
  if (p->s->refused != refused_before) return;
  if (p->earlier.keys != nullptr && p->s->allowed_keys != before) replaced(p, arg, p->earlier.keys, ReplacedValue::Keys);
  p->earlier.keys = arg;
}

// /P: the listing, to the printer or to the file named.
void parse_print(Host& host, Parse* p, const char* arg) {
  RunSettings* s = p->s;
  s->print_listing = true;
  if (std::strlen(arg) <= 2 || too_long(p, arg + 2, arg)) return;
  if (p->earlier.print_file != nullptr && s->print_file != arg + 2) {
    replaced(p, arg, p->earlier.print_file, ReplacedValue::PrintFile);
  }
  p->earlier.print_file = arg;
  s->print_file = arg + 2;
  if (has_separator(arg + 2) && !host.parent_is_dir(arg + 2)) reject(p, ArgumentFault::PrintDirMissing, arg);
}

void parse_option(Host& host, Parse* p, const char* arg) {
  RunSettings* s = p->s;
  if (arg[0] == '-' && arg[1] == '-') {
    reject(p, ArgumentFault::UnknownLongOption, arg);
    return;
  }
  // "/local/bbs" would be /L, "/D90N/30/T" a /D alone.
  if (ascii_upper(arg[1]) != 'P' && has_separator(arg + 1)) {
    reject(p, ArgumentFault::PathLike, arg);
    return;
  }
  if (is_digit(arg[1])) {
    int digits = 0;
    int16_t days = 0;
    if (!read_days(arg + 1, &days, &digits) || arg[1 + digits] != '\0') {
      reject(p, ArgumentFault::NotDays, arg);
      return;
    }
    if (p->earlier.one_timer != nullptr && s->one_timer_days != days) {
      replaced(p, arg, p->earlier.one_timer, ReplacedValue::OneTimer);
    }
    p->earlier.one_timer = arg;
    s->one_timer_days = days;
    return;
  }
  switch (ascii_upper(arg[1])) {
    case 'A': s->allow_netmail_balance = true; break;
    case 'D': parse_inactivity(p, arg); break;
    case 'K': parse_keys_replacing(p, arg); break;
    case 'L': s->reset_all_lastread = true; break;
    case 'P': parse_print(host, p, arg); break;
    case 'S': break;
    case 'T': s->test_mode = true; break;
    default: reject(p, ArgumentFault::UnknownOption, arg); break;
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
  if (s.one_timer_days || s.reset_all_lastread) return true;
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

void parse_options(Host& host, int argc, const char* const* argv, RunSettings* settings, CommandLineNotes* said) {
  CommandLineNotes unsaid;
  Parse p{settings, said != nullptr ? said : &unsaid, {}};
  settings->level_days.fill(std::nullopt);
  p.said->d_tally = -1;
  for (int position = 1; position < argc; ++position) {
    const char* arg = argv[position];
    // Whatever it is, an argument this long is a slip (a pasted file, a
    // runaway variable), and is counted whole.
    if (too_long(&p, arg, arg)) continue;
    if (arg[0] == '/' || arg[0] == '-') {
      parse_option(host, &p, arg);
    } else if (position == 1) {
      set_directory(host, &p, &settings->user_dir, arg);
      settings->area_dir = settings->user_dir;
    } else if (position == 2) {
      set_directory(host, &p, &settings->area_dir, arg);
    } else {
      reject(&p, ArgumentFault::StrayArgument, arg);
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
