// dravelok-show: the users of USER.BBS, USER.BAK, USER.TMP or USER.RMV,
// one line each, as a table, CSV or JSON. Reads only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "platform/clock_setting.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host/system_host.h"
#include "board/identity.h"
#include "board/options.h"
#include "report/show.h"
#include "run/board_files.h"
#include "run/print_guard.h"
#include "run/console_presenter.h"
#include "report/selection.h"
#include "report/summary.h"
#include "companion.h"
#include "userfile/user_record.h"

namespace {

const char kUsage[] =
    "Usage: dravelok-show [OPTIONS] [FILE...]\n"
    "List the users of a board's user file (USER.BBS, USER.BAK, USER.TMP) or archive (USER.RMV);\n"
    "without FILE, the USER.BBS of the current directory, as dravelok takes it.\n"
    "\n"
    "  -f, --format FORMAT    table (default), csv (RFC 4180, UTF-8) or json (UTF-8)\n"
    "      --name TEXT        only users whose name contains TEXT, case-blind\n"
    "      --summary          per level: how many users, and how many away more than\n"
    "                         30, 60, 90, 180, 365 and 730 days, instead of the users\n"
    "      --limits 'ARGS'    with --summary, --list or --kept: a dravelok run with these\n"
    "                         (such as '/D90N /30 /A') would archive, and keep by a\n"
    "                         netmail balance, the permanent mark or keys\n"
    "      --list             with --limits: the users such a run would archive, in\n"
    "                         its order, with the rule that archives each\n"
    "      --kept             with --limits: the users such a run would keep only by\n"
    "                         a protection, and which\n"
    "      --board-files [UPATH [APATH]]\n"
    "                         instead of users: the files a night changes or needs\n"
    "                         (USER.BBS, USER.BAK, USER.RMV, AREA.DAT, every lastread\n"
    "                         file), for the directories dravelok takes from the same\n"
    "                         arguments, one absolute path a line; for backups\n"
    "  -0, --null             with --board-files: end each path with a NUL instead\n"
    "  -r, --record-size N    record size in bytes (a multiple of 20 from 240 to 5100);\n"
    "                         by default byte 161 of record 0, for USER.RMV that of the\n"
    "                         USER.BBS beside it\n"
    "  -h, --help             show this text and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 listed; 2 a file that cannot be read whole or has no record size\n"
    "this program accepts (nothing is listed then).\n";

// A line on standard error, the typed parts shown safely.
int fail(Console& out, const std::string& why) {
  out.note(shown_typed_text(why.c_str()));
  return kCompanionRefused;
}

constexpr Companion kShow{"dravelok-show", kUsage};

int hint(Console& out, const std::string& what) { return companion_hint(out, kShow, what); }

struct Request {
  ShowFormat format = ShowFormat::Table;
  std::string name;
  uint32_t record_size = 0;
  bool summary = false;
  bool limited = false;
  std::string limits;
  bool board_files = false;
  char separator = '\n';
  bool list = false;  // who a run with the limits would archive
  bool kept = false;  // who it would keep only by a protection
};

// Arguments of a dravelok run, read by its own parser.
void parse_run_arguments(Host& host, const std::vector<std::string>& args, RunSettings* settings,
                         CommandLineNotes* said) {
  std::vector<const char*> argv = {"dravelok"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  parse_options(host, static_cast<int>(argv.size()), argv.data(), settings, said);
}

// The options of a dravelok run, read by its own parser: the summary
// judges by exactly the rules that run would. False when refused (its
// messages said).
bool read_limits(Host& host, ConsolePresenter& presenter, const std::string& text, RunSettings* settings,
                 CommandLineNotes* said) {
  parse_run_arguments(host, limit_words(text), settings, said);
  presenter.argument_notes(*said);
  refuse_board_file_as_listing(presenter, host, settings);
  if (!settings->refused) return true;
  presenter.limits_refused();
  return false;
}

// The planning view of checked files.
int summarize_files(Console& out, Host& host, const Request& r, const std::vector<ShowFile>& files) {
  ConsolePresenter presenter(out);
  RunSettings limits;
  CommandLineNotes said;
  if (r.limited && !read_limits(host, presenter, r.limits, &limits, &said)) return kCompanionRefused;
  Summary summary;
  std::string why;
  if (!summarize(files, r.limited ? &limits : nullptr, &summary, &why)) return fail(out, why);
  if (r.format == ShowFormat::Table) {
    if (r.limited) presenter.criteria_summary(limits, said);
    print_summary_table(out, summary);
  } else {
    const std::string text = r.format == ShowFormat::Csv ? summary_csv(summary) : summary_json(summary);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  out.flush();
  return std::ferror(stdout) ? kCompanionRefused : kCompanionDone;
}

bool format_named(const char* text, ShowFormat* format) {
  const struct {
    const char* name;
    ShowFormat format;
  } kFormats[] = {{"table", ShowFormat::Table}, {"csv", ShowFormat::Csv}, {"json", ShowFormat::Json}};
  for (const auto& f : kFormats) {
    if (std::strcmp(text, f.name) == 0) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

// Reads the options; -1 to go on, else the exit status.
int parse(Console& out, int argc, char** argv, Request* r) {
  static const option kOptions[] = {
      {"format", required_argument, nullptr, 'f'}, {"name", required_argument, nullptr, 'N'},
      {"record-size", required_argument, nullptr, 'r'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {"summary", no_argument, nullptr, 'S'},
      {"limits", required_argument, nullptr, 'L'},  {"board-files", no_argument, nullptr, 'B'},
      {"null", no_argument, nullptr, '0'},          {"list", no_argument, nullptr, 'l'},
      {"kept", no_argument, nullptr, 'k'},          {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // one line of its own for what is not understood
  int c;
  while ((c = getopt_long(argc, argv, ":f:r:h0", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'f':
        if (!format_named(optarg, &r->format)) return fail(out, std::string("unknown format '") + optarg + "' (table, csv or json)");
        break;
      case 'N':
        // The names are stored in code page 437; what was typed is UTF-8.
        if (!utf8_to_cp437(optarg, &r->name)) r->name = optarg;
        break;
      case 'r': {
        char* end = nullptr;
        const unsigned long value = std::strtoul(optarg, &end, 10);
        if (end == optarg || *end != '\0' || !record_size_accepted(static_cast<uint32_t>(value))) {
          return fail(out, std::string(optarg) + ": not a record size (a multiple of 20 from 240 to 5100)");
        }
        r->record_size = static_cast<uint32_t>(value);
        break;
      }
      case 'S': r->summary = true; break;
      case 'B': r->board_files = true; break;
      case 'l': r->list = true; break;
      case 'k': r->kept = true; break;
      case '0': r->separator = '\0'; break;
      case 'L':
        r->limited = true;
        r->limits = optarg;
        break;
      case 'h': return companion_help(kShow);
      case 'V': return companion_version(kShow);
      default: return companion_misread(out, kShow, c, argv);
    }
  }
  const bool selection = r->list || r->kept;
  if (r->list && r->kept) return hint(out, "--list or --kept, not both");
  if (selection && (r->summary || r->board_files)) return hint(out, "--list and --kept list users, not a summary or files");
  if (selection && !r->limited) return hint(out, "--list and --kept need --limits");
  if (selection && optind + 1 < argc) return hint(out, "--list and --kept take one user file");
  if (r->limited && !r->summary && !selection) return hint(out, "--limits goes with --summary, --list or --kept");
  if (r->board_files && (r->summary || optind + 2 < argc)) return hint(out, "--board-files takes UPATH [APATH] and no other listing");
  if (!r->board_files && r->separator != '\n') return hint(out, "-0 goes with --board-files");
  return -1;
}

// Who a run with the limits would archive (or keep by a protection), in
// its order, judged by its own rules.
int list_selection(Console& out, Host& host, const Request& r, const ShowFile& file) {
  if (file.archive) return fail(out, file.path + ": an archive; --list and --kept take a user file");
  ConsolePresenter presenter(out);
  RunSettings limits;
  CommandLineNotes said;
  if (!read_limits(host, presenter, r.limits, &limits, &said)) return kCompanionRefused;
  std::vector<SelectedUser> users;
  std::string why;
  if (!select_users(file, limits, r.kept, &users, &why)) return fail(out, why);
  show_selected(out, file, r.format, users, r.kept,
                [](const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); });
  out.flush();
  return std::ferror(stdout) ? kCompanionRefused : kCompanionDone;
}

// The board's files for the directories a dravelok run would take from the
// same arguments, one absolute path each; missing ones noted and left out.
int list_board_files(Console& out, Host& host, const Request& r, const std::vector<std::string>& dirs) {
  RunSettings settings;
  CommandLineNotes said;
  parse_run_arguments(host, dirs, &settings, &said);
  if (settings.refused) {
    // Standard output carries paths only: the reasons go to standard error.
    ConsolePresenter(out).refusal_reasons(said);
    return kCompanionRefused;
  }
  std::vector<std::string> found;
  std::vector<std::string> missing;
  std::vector<AreaOnTwoBoards> two_boards;
  board_files(host, settings, &found, &missing, &two_boards);
  // A backup of the wrong board's file would be no backup: as a run would,
  // the listing refuses such a board.
  for (const AreaOnTwoBoards& t : two_boards) out.reason(t.here.c_str(), two_boards_words(t.there, t.board));
  if (!two_boards.empty()) return kCompanionRefused;
  for (const std::string& name : missing) out.note(shown_typed_text(name.c_str()) + ": not there, left out");
  for (const std::string& path : found) {
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc(r.separator, stdout);
  }
  return std::fflush(stdout) != 0 || std::ferror(stdout) ? kCompanionRefused : kCompanionDone;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) ends a listing as it ends cat: it
  // only reads, so there is nothing to finish.
  SystemHost host;
  Console out(host, "dravelok-show");
  if (!tell_clock_setting(out)) return kCompanionRefused;
  Request r;
  if (const int status = parse(out, argc, argv, &r); status >= 0) return status;
  if (r.board_files) return list_board_files(out, host, r, std::vector<std::string>(argv + optind, argv + argc));
  // Every file is checked before anything is listed: no partial list is
  // ever presented as whole.
  std::vector<std::string> names(argv + optind, argv + argc);
  if (names.empty()) names.push_back("USER.BBS");  // the run's own default: the current directory
  std::vector<ShowFile> files;
  for (const std::string& name : names) {
    ShowFile file;
    std::string why;
    if (!inspect_user_file(host, name, r.record_size, &file, &why)) return fail(out, why);
    files.push_back(file);
  }
  if (r.summary) return summarize_files(out, host, r, files);
  if (r.list || r.kept) return list_selection(out, host, r, files.front());
  const auto emit = [](const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); };
  for (size_t i = 0; i < files.size(); ++i) {
    std::string why;
    if (!show_users(out, files[i], r.format, r.name, i == 0, i + 1 == files.size(), emit, &why)) return fail(out, why);
  }
  out.flush();
  return std::ferror(stdout) ? kCompanionRefused : kCompanionDone;
}
