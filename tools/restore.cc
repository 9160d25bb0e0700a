// dravelok-restore: brings archived users back from USER.RMV to USER.BBS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "platform/clock_setting.h"
#include "platform/console.h"
#include "platform/host/system_host.h"
#include "board/identity.h"
#include "board/run_context.h"
#include "run/run.h"
#include "companion.h"

namespace {

const char kUsage[] =
    "Usage: dravelok-restore [OPTION]... NAME... | --position N=NAME... | --archived-on DATE\n"
    "Move archived users from USER.RMV back to the end of USER.BBS.\n"
    "\n"
    "  -d, --dir DIR          the board's user directory (default: the current one)\n"
    "  -p, --position N=NAME  the user at position N of USER.RMV (as dravelok-show\n"
    "                         numbers them), only if that is NAME: for a name\n"
    "                         several users share, and in scripts, which may then\n"
    "                         safely run again; --position N takes whoever is\n"
    "                         there; may be repeated\n"
    "      --allow-duplicate  restore a user whose name USER.BBS already holds\n"
    "      --archived-on DATE every user archived on DATE (YYYY-MM-DD, or today),\n"
    "                         last call kept: a night put back; no names with it\n"
    "  -n, --dry-run          say what would happen, change nothing\n"
    "  -k, --keep-date        keep the last call as it was (the next dravelok run\n"
    "                         may archive the user again)\n"
    "  -h, --help             show this text and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "NAME is a whole user name, case-blind (also for the accented letters of the\n"
    "board's code page). Every copy of the user leaves USER.RMV; one comes back,\n"
    "stamp removed, last call today, and his lastread slots are zeroed in every\n"
    "message area of AREA.DAT. A restore that finds an interrupted one finishes it,\n"
    "says who came back and does nothing else.\n"
    "\n"
    "Exit status: 0 restored; 2 refused, nothing changed; 5 or 7 USER.BBS or\n"
    "USER.RMV could not be read or written, nothing changed; 9 a message area\n"
    "could not be updated: before any change nothing was restored, after it the\n"
    "users are back and the journal keeps the area; 10 USER.BBS changed\n"
    "meanwhile, nothing changed.\n";

// Long options with no short letter get codes above 255, so getopt_long cannot return one that
// equals a character code such as 'd' or the ':' and '?' it uses for errors.
constexpr int kAllowDuplicate = 256;
constexpr int kArchivedOn = 257;

// A date as the archive stamp writes it ("16 Dec 26"), from "YYYY-MM-DD"
// (1980 to 2079, the years a two-digit stamp names) or "today".
bool stamp_date_of(Host& host, const std::string& text, std::string* out) {
  // Only the exact lower-case word counts. The day comes from the host, through the same builder
  // that makes the archive stamp, and the text from kStampDateAt on is kept. Other text goes to
  // stamp_date_of_iso, whose verdict is returned as it is.
  if (text == "today") {
    char stamp[kArchiveStampSize];
    build_archive_stamp(host, stamp);
    *out = stamp + kStampDateAt;
    return true;
  }
  return stamp_date_of_iso(text, out);
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"dir", required_argument, nullptr, 'd'},    {"position", required_argument, nullptr, 'p'},
      {"dry-run", no_argument, nullptr, 'n'},      {"keep-date", no_argument, nullptr, 'k'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {"allow-duplicate", no_argument, nullptr, kAllowDuplicate},
      {"archived-on", required_argument, nullptr, kArchivedOn},
      {nullptr, 0, nullptr, 0},
  };
  SystemHost host;
  Console out(host, "dravelok-restore");
  // This comes before the options are read, so a failure here ends even --help with
  // kCompanionRefused.
  if (!tell_clock_setting(out)) return kCompanionRefused;
  const Companion restore{"dravelok-restore", kUsage};
  const auto hint = [&](const std::string& what) { return companion_hint(out, restore, what); };
  RestoreRequest request;
  std::string dir;
  int c;
  opterr = 0;  // one line of its own for what is not understood
  // The leading ':' makes a missing argument come back as ':' instead of '?'. Both fall to the
  // default case, which passes the code on to companion_misread.
  while ((c = getopt_long(argc, argv, ":d:p:nkh", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'd': dir = optarg; break;
      case 'p': {
        // N, or N=NAME: the name follows the first '=' as it stands.
        char* end = nullptr;
        // Base 10 keeps a leading zero from meaning octal. For "12=Jan" the value is 12 and end
        // rests on the '='.
        const unsigned long long value = std::strtoull(optarg, &end, 10);
        // At least one character must follow the '=': "12=" is not named, and since end is not at
        // the terminator either, the next test refuses it.
        const bool named = *end == '=' && end[1] != '\0';
        // Refuses text without digits (end never moved), text after the number that is no "=NAME",
        // and a leading '-', because strtoull would turn "-1" into its largest value instead of
        // failing.
        if (end == optarg || (*end != '\0' && !named) || optarg[0] == '-') {
          out.note(shown_typed_text(optarg) +
                       ": not a position (N or N=NAME, N a record of USER.RMV counted from 0)");
          return kCompanionRefused;
        }
        // A number past what strtoull holds would be taken as its largest
        // value: it is named as typed instead, beyond any USER.RMV.
        const char* digits = optarg;
        while (*digits == '0' && digits + 1 < end) ++digits;
        // Leading zeros are already skipped, so "0007" counts as one digit. Eighteen digits reach
        // at most 999999999999999999, which fits 64 bits, so a value that passes was not clamped.
        if (end - digits > 18) {
          out.note("--position " + shown_typed_text(std::string(digits, static_cast<size_t>(end - digits)).c_str()) +
                   ": beyond the end of USER.RMV");
          return kCompanionRefused;
        }
        // An empty name marks a position given without one. The name is all that follows the first
        // '=', so "3=A=B" asks for "A=B" at position 3.
        request.positions.push_back({value, named ? std::string(end + 1) : std::string()});
        break;
      }
      case 'n': request.dry_run = true; break;
      case 'k': request.keep_date = true; break;
      case kAllowDuplicate: request.allow_duplicate = true; break;
      case kArchivedOn:
        // A repeated option overwrites the date, so the last one counts.
        if (!stamp_date_of(host, optarg, &request.archived_on)) {
          return hint(std::string(optarg) + ": not a date (YYYY-MM-DD from 1980 to 2079, or today)");
        }
        // A night put back as it was: the users' last calls included.
        request.keep_date = true;
        break;
      case 'h': return companion_help(restore);
      case 'V': return companion_version(restore);
      default: return companion_misread(out, restore, c, argv);
    }
  }
  for (int i = optind; i < argc; ++i) request.names.push_back(argv[i]);
  // Tested after the loop, so the order of the arguments does not matter. A non-empty archived_on
  // is the sign that the option was given. Names and positions may be mixed with each other.
  if (!request.archived_on.empty() && (!request.names.empty() || !request.positions.empty())) {
    return hint("--archived-on brings back a whole night: no names or positions with it");
  }
  if (request.names.empty() && request.positions.empty() && request.archived_on.empty()) return hint("no user named");
  // run_restore gets the host but not this Console, so what out still holds is written first,
  // ahead of anything the run prints.
  out.flush();
  // dir is still empty when no --dir was given. The result of the run becomes the exit status.
  return run_restore(host, dir, request);
}
