// The run's own words: the banner, the usage, the command line's outcome,
// a dry run's result and the night's one line.
#include <string>

#include "board/identity.h"
#include "platform/clock_setting.h"
#include "platform/text.h"
#include "run/console_presenter.h"

namespace {

// Code page 437 box-drawing bytes of the banner frame.
#define TOP_LEFT "\xC9"
// The frame parts are macros because only string literals join at compile time with their
// neighbours. Keeping each byte in a literal of its own also matters: a hex escape runs on over
// any hex digit that follows it in the same literal.
#define HORIZONTAL "\xCD"
#define TOP_RIGHT "\xBB"
#define T_LEFT "\xB9"
#define T_RIGHT "\xCC"
#define VERTICAL "\xBA"
#define BOTTOM_LEFT "\xC8"
#define BOTTOM_RIGHT "\xBC"
#define H4 HORIZONTAL HORIZONTAL HORIZONTAL HORIZONTAL
#define H16 H4 H4 H4 H4
// 16 + 4 + 2 = 22 columns, the inner width of the small box that holds program name and version.
#define H22 H16 H4 HORIZONTAL HORIZONTAL
// 16 + 16 + 16 + 4 + 4 = 56 columns, the inner width of the whole frame.
#define H56 H16 H16 H16 H4 H4

constexpr char kLabelLeft[] = "  User-SORT and ";
constexpr char kLabelRight[] = " Archive utility";
constexpr char kAuthorLine[] = "  Written for the sysops who keep their user file trim  ";
constexpr char kContactLine[] = "  Questions and fixes: see the README that came with it ";
// The 1 taken off is the terminating null. The two labels stand on either side of the small box,
// 16 + 1 + 22 + 1 + 16 = 56 columns, so a label of another length would push the right edge out of
// line; this way it does not compile.
static_assert(sizeof kLabelLeft - 1 == 16 && sizeof kLabelRight - 1 == 16);
static_assert(sizeof kAuthorLine - 1 == 56 && sizeof kContactLine - 1 == 56);

// Each entry is printed by usage with two spaces before it and a newline after it, so an entry
// that ends in a newline leaves a blank line. The entries in parentheses are two literals joined
// on purpose, without a comma; their second line brings its own indent.
const char* const kUsage[] = {
    "\nCommandline Syntax:\n",
    "    DRAVELOK [upath] [apath] [/P[outfile]] ",
    "              [/L] [/Dnnp /Dnnp] [/nn] [/A] [/Kxyz] [/T]\n",
    "upath     - Specification of directory with USER.BBS (default=current)",
    "apath     - Specification of directory with AREA.DAT (default=upath)",
    "/Poutfile - Print new userfile on printer [or in 'outfile']",
    "/L        - Reset LastRead-values to zero (of ALL users)",
    "/Dnnp     - Archive users with privilege 'p' after 'nn' days of inactivity",
    "/nn       - Archive one-time users after 'nn' days of inactivity",
    "/A        - Allow archiving of users with positive Netmail balance",
    ("/Kxyz     - Allow archiving of 'KEY'-users with keys x, y and z\n"
     "              select from 1..8 and a..x, or specify * for ALL"),
    "/T        - Testmode: do everything except changing user-file\n",
    "--help    - Show this text (also /? and /H);  --version - show the version",
    ("Exit codes: 0 done; 1 usage; 2 refused, nothing done; 3-8 a step failed;\n"
     "            9 lastread pointers not all updated; 10 USER.BBS changed meanwhile"),
};

}  // namespace

// Hands back the result of tell_clock_setting unchanged; the caller decides what follows from it.
bool ConsolePresenter::clock_setting() { return tell_clock_setting(out_); }

void ConsolePresenter::version_line() { out_.printf("dravelok %s", version_text); }

void ConsolePresenter::banner() {
  // The indent is as wide as the left edge and the 16 columns after it, which puts the small box's
  // top corner above its side in the next line.
  out_.printf("\n                 " TOP_LEFT H22 TOP_RIGHT);
  // The text between the sides fills 22 columns as long as both version numbers have one digit: 1
  // + 8 for the name, 9 for " version ", 3 for the numbers with their dot and 1 for the suffix. A
  // longer number would shift the right half of the frame.
  out_.printf("\n" TOP_LEFT H16 T_LEFT " %8.8s version %d.%d%c" T_RIGHT H16 TOP_RIGHT, program_name, version_major,
              version_minor, version_suffix);
  out_.printf("\n" VERTICAL "%s" BOTTOM_LEFT H22 BOTTOM_RIGHT "%s" VERTICAL, kLabelLeft, kLabelRight);
  // Pads a short title and cuts a long one to 53 columns; with one space before it and two after
  // it that makes the 56 of the frame.
  out_.printf("\n" VERTICAL " %-53.53s  " VERTICAL, program_title);
  out_.printf("\n" VERTICAL "%s" VERTICAL, kAuthorLine);
  out_.printf("\n" VERTICAL "%s" VERTICAL, kContactLine);
  out_.printf("\n" BOTTOM_LEFT H56 BOTTOM_RIGHT "\n");
}

void ConsolePresenter::usage() {
  for (const char* entry : kUsage) out_.printf("  %s\n", entry);
  out_.printf("  More in the manual: %s\n\n", host_manual_pointer());
}

void ConsolePresenter::command_line_refused() { out_.printf("\nCommand line not accepted: nothing done\n\n"); }

// Takes two names: print_file is what the user typed, and which is the board's file it turned out
// to be. The reason line is about the second.
void ConsolePresenter::print_file_refused(const std::string& print_file, const std::string& which) {
  out_.printf("\nPrint file '%s' is a file of the board, not accepted", shown_typed_text(print_file.c_str()).c_str());
  out_.reason(which.c_str(), std::string("a file of the board, which the listing would replace"));
}

void ConsolePresenter::test_mode_started() {
  out_.note("test mode: USER.BBS, USER.RMV and the lastread files stay unchanged");
}

void ConsolePresenter::sort_started() { out_.printf("\nSorting USER records"); }

// The sentence is worded as what a real run would do, since the counters come from a run that
// changed nothing. new_file_bytes may be null, which means there is no new file to point to.
void ConsolePresenter::dry_run_result(const RunCounters& c, const std::string& new_file,
                                      const uint64_t* new_file_bytes) {
  out_.note("test mode: nothing was changed; a real run would keep " + std::to_string(c.rewritten_count) +
            " and archive " + std::to_string(c.archived_count) + " of " + std::to_string(c.records_read) + " users");
  // The size is passed by pointer so that "no file" and "a file of 0 bytes" stay different; the
  // second is still reported.
  if (new_file_bytes != nullptr) {
    out_.note(shown_typed_text(host_absolute_path(out_.host(), new_file.c_str()).c_str()) +
              ": the new user file a real run would put in force, kept to look at (" +
              std::to_string(*new_file_bytes) + " bytes)");
  }
}

// Both endings start with the bracket that closes "(signal": signal 2 in a restore gives
// "interrupted (signal 2) once the users were back: ...". An ending added here has to begin the
// same way.
void ConsolePresenter::interrupt_too_late(int signal, bool restore) {
  out_.note("interrupted (signal " + std::to_string(signal) +
            (restore ? ") once the users were back: too late to stop, so the restore finished"
                     : ") after the new user file took effect: too late to stop, so the run finished"));
}

void ConsolePresenter::night_result(const NightResult& night) {
  // /L resets everyone's slots, archived or not: the line says so rather
  // than let the night read as the archived users' alone.
  const bool all = night.all_users;
  // With 90 kept, 10 archived, 100 read and 4 of 5 areas reset the line is "kept 90 and archived
  // 10 of 100 users; lastread slots reset in 4 of 5 message areas". With /L the words "of all
  // users but record 0" come before "reset", and "(/L)" ends it.
  std::string line = "kept " + std::to_string(night.kept) + " and archived " + std::to_string(night.archived) +
                     " of " + std::to_string(night.read) + " users; lastread slots " +
                     (all ? "of all users but record 0 " : "") + "reset in " + std::to_string(night.areas_reset) +
                     " of " + std::to_string(night.areas) + " message areas" + (all ? " (/L)" : "");
  // Added only when there is something to tell, so an ordinary night keeps the short line.
  if (night.other_types > 0) {
    line += "; " + std::to_string(night.other_types) + (night.other_types == 1 ? " area" : " areas") +
            " of another type passed over";
  }
  out_.note(line);
}

// Builds a command to copy from this run's own arguments. "/60 /A /T" run in the board's directory
// gives dravelok-show --limits '/60 /A' --list.
void ConsolePresenter::look_suggested(const RunSettings& settings, int argc, const char* const* argv) {
  std::string limits;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Keeps the arguments that begin like options and leaves out /T and /P, which choose test mode
    // and the listing and are no limits. An empty argument fails the test on its first character,
    // so the character after its end is not read.
    if ((arg[0] != '/' && arg[0] != '-') || ascii_upper(arg[1]) == 'T' || ascii_upper(arg[1]) == 'P') continue;
    if (!limits.empty()) limits += ' ';
    limits += arg;
  }
  std::string look = "dravelok-show --limits '" + limits + "' --list";
  // The file name is added straight to user_dir, which therefore has to end in a separator. When
  // user_dir is empty no path is given at all.
  if (!settings.user_dir.empty()) look += " '" + settings.user_dir + "USER.BBS'";
  out_.note("test mode writes USER.TMP and opens the lastread files for writing; for a look that writes "
            "nothing: " + shown_typed_text(look.c_str()));
}

void ConsolePresenter::restore_dir_missing(const std::string& dir) {
  out_.note(shown_typed_text(dir.c_str()) + ": no such directory");
}
