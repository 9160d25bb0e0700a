// The command line: directories, archiving criteria, listing and modes.
#ifndef DRAVELOK_BOARD_OPTIONS_H_
#define DRAVELOK_BOARD_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

/// Entries of inactivity_days: index = privilege level + 4.
constexpr int kInactivityEntries = 15;
/// Entry 0 is the /D tally, entry 1 takes periods of unknown letters.
constexpr int kDTallyEntry = 0;
constexpr int kUnknownLevelEntry = 1;
/// Entries from here on hold the limits of the levels -2 to 10.
constexpr int kFirstLevelEntry = 2;
/// A privilege level's entry is the level plus this (level -2: entry 2).
constexpr int kLevelToEntry = 4;

/// Directory arguments and /P names longer than this are refused.
constexpr int kMaxArgumentChars = 4000;

/// The settings of a run; a default one is what a command line without
/// options gives.
/// What the command line said of one of its arguments, for the console:
/// a refusal (its specified text and the plain reason) or a value that
/// replaced an earlier one.
struct ArgumentNote {
  bool refused = false;
  std::string console_text;  // refused: the specified text, the argument shown as typed
  std::string arg;           // the argument; replaced: the later one
  std::string why;           // refused: the reason; replaced: what the value is
  std::string earlier;       // replaced: the earlier argument
};

struct RunSettings {
  // The directories as DOS names: empty, or ending in a backslash; at most
  // kMaxArgumentChars characters before it.
  std::string user_dir;
  std::string area_dir;
  uint8_t print_listing = 0;
  std::string print_file = "PRN";  // unless /P names a file
  uint8_t reset_all_lastread = 0;
  int16_t inactivity_days[kInactivityEntries] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int16_t one_timer_days = 0;
  uint8_t allow_netmail_balance = 0;
  uint32_t allowed_keys = 0;
  uint8_t test_mode = 0;
  uint8_t refused = 0;  // an argument was not accepted: nothing may be done
  std::vector<ArgumentNote> notes;  // in the order of the arguments
};

/// The /D letter of an entry of inactivity_days ('N' for 6, Normal users),
/// or '\0' for an entry no letter names.
char level_letter(int entry);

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
/// character it cannot use (settings->notes; the criteria summary then
/// shows the rest), and every value a later argument replaced. An argument
/// that could make a run do what was not meant (a path or joined options
/// where an option stands, a directory that does not exist, an unknown
/// "--" option, one too long) is refused: settings->refused is set.
void parse_options(Host& host, int argc, const char* const* argv, RunSettings* settings);

#endif  // DRAVELOK_BOARD_OPTIONS_H_
