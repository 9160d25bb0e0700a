// The command line: directories, archiving criteria, listing and modes.
#ifndef DRAVELOK_BOARD_OPTIONS_H_
#define DRAVELOK_BOARD_OPTIONS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"

/// The privilege levels a /D limit may name; privilege_names has one name
/// for each, from the lowest.
constexpr int kLowestLimitedLevel = -2;
constexpr int kHighestLimitedLevel = 10;
constexpr int kLimitedLevels = kHighestLimitedLevel - kLowestLimitedLevel + 1;

/// A set of the keys a user may hold (1 to 8, A to X), as the user record
/// keeps them: bit 0 is key 1, bit 8 key A.
struct KeySet {
  uint32_t bits = 0;
  static constexpr KeySet all() { return KeySet{0xFFFFFFFFu}; }
  void add(int key) { bits |= uint32_t{1} << key; }
  bool has(int key) const { return ((bits >> key) & 1u) != 0; }
  bool empty() const { return bits == 0; }
  /// Whether every key of `held` (a user record's key bits) is in the set.
  bool covers(uint32_t held) const { return (held & ~bits) == 0; }
  bool operator==(const KeySet&) const = default;
};

/// Arguments longer than this are refused, whatever they are.
constexpr int kMaxArgumentChars = 4000;

/// Why an argument was not taken.
enum class ArgumentFault : uint8_t {
  TooLong,            // longer than kMaxArgumentChars, or its path is
  DirectoryEmpty,     // an empty directory argument
  DirectoryMissing,   // a directory argument that names none
  NotDays,            // /NNN or /DNNNp: not 1 to 32767 days with nothing after
  BadPeriod,          // /D without a number of days
  BadPrivilege,       // /D's days without a privilege letter
  BadKey,             // /K with a character that is no key
  PrintDirMissing,    // /P's directory does not exist
  UnknownLongOption,  // "--" and a word this program does not know
  PathLike,           // a path or joined options where an option stands
  UnknownOption,      // an option letter this program does not know
  StrayArgument,      // a third argument without a slash
};

/// The value a later argument replaced.
enum class ReplacedValue : uint8_t { OneTimer, LevelLimit, PrintFile, Keys };

/// What the command line said of one of its arguments: a refusal, or a
/// value that replaced an earlier one.
struct ArgumentNote {
  bool refused = false;
  ArgumentFault fault = ArgumentFault::TooLong;          // refused
  ReplacedValue replaced = ReplacedValue::OneTimer;      // not refused
  std::string arg;      // the argument; replaced: the later one
  char key = '\0';      // BadKey: the character that is no key
  int level_index = 0;  // LevelLimit: the level, from kLowestLimitedLevel
  std::string earlier;  // replaced: the earlier argument
};

/// What the command line said besides the settings, for whoever tells it.
struct CommandLineNotes {
  std::vector<ArgumentNote> notes;  // in the order of the arguments
  /// The /D arguments as the criteria summary has always counted them: -1
  /// without one; each /D adds one, and one more when its period was a
  /// number of days, whether its letter was known or not.
  int16_t d_tally = -1;
};

/// The settings of a run; a default one is what a command line without
/// options gives.
struct RunSettings {
  // The directories as DOS names: empty, or ending in a backslash; at most
  // kMaxArgumentChars characters before it.
  std::string user_dir;
  std::string area_dir;
  bool print_listing = false;
  std::string print_file = "PRN";  // unless /P names a file
  bool reset_all_lastread = false;
  /// Days away after which users of a privilege level are archived (/D),
  /// by level from kLowestLimitedLevel (see level_limit).
  std::array<std::optional<int16_t>, kLimitedLevels> level_days{};
  std::optional<int16_t> one_timer_days;  // /NNN
  bool allow_netmail_balance = false;
  KeySet allowed_keys;  // /K
  bool test_mode = false;
  bool refused = false;  // an argument was not accepted: nothing may be done
};

/// The /D limit of a privilege level, when one was given.
std::optional<int16_t> level_limit(const RunSettings& settings, int level);

/// The /D letter of a privilege level ('N' for 2, Normal users), or '\0'
/// for a level no letter names.
char level_letter(int level);

/// Whether a run with these settings could need the lastread pass: any
/// archiving limit, or /L.
bool may_reset_lastread(const RunSettings& settings);

/// Reads the decimal digits at the start of `text`, at most `max_digits`
/// of them, and returns their value (accumulated in 32 bits). *count
/// receives how many digits were read; 0 (and a value of 0) when the text
/// does not begin with a digit.
int32_t parse_digits(const char* text, int max_digits, int* count);

/// What the command line asks for before anything else.
enum class CommandWish { Run, Help, Version };
/// Help: an option whose letter is "?" or "H" (either prefix, any case), or
/// "--help", anywhere; Version: "--version" (and no help).
CommandWish command_wish(int argc, const char* const* argv);

/// Reads argv[1..argc-1] into *settings and notes every argument or
/// character it cannot use (said->notes; the criteria summary then shows
/// the rest), and every value a later argument replaced. An argument that
/// could make a run do what was not meant (a path or joined options where
/// an option stands, a directory that does not exist, an unknown "--"
/// option, one too long) is refused: settings->refused is set. `said` may
/// be null where nobody is told.
void parse_options(Host& host, int argc, const char* const* argv, RunSettings* settings,
                   CommandLineNotes* said = nullptr);

/// A line of options (DRAVELOK_LIMITS, --limits) as the separate arguments
/// of a command line: split at blanks (spaces, tabs, line ends).
std::vector<std::string> limit_words(const std::string& line);

#endif  // DRAVELOK_BOARD_OPTIONS_H_
