// dravelok-nightly: one night of the board in the current directory.
#include <cstdlib>
#include <getopt.h>
#include <string>

#include "companion.h"
#include "platform/console.h"
#include "platform/host/system_host.h"
#include "run/nightly.h"

namespace {

// The whole --help text, which companion_help prints when the loop in main meets -h or --help.
// Options, defaults and exit statuses are spelled out by hand here, so a change to kOptions has to
// be repeated in it.
const char kUsage[] =
    "Usage: dravelok-nightly [--accept N]\n"
    "   or: dravelok-nightly --undo DATE\n"
    "One night of the board in the current directory: the guard, a backup of\n"
    "its files made with the run's own rights, old backups pruned, then dravelok\n"
    "with the limits of DRAVELOK_LIMITS; a dated line and an outcome line in the\n"
    "log.\n"
    "\n"
    "      --accept N   let a night through that archives at most N users, where\n"
    "                   the guard held it back\n"
    "      --undo DATE  put back the night of DATE (YYYY-MM-DD) from its backup:\n"
    "                   its archived users and their lastread slots\n"
    "  -h, --help       show this text and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Environment (the service takes it from /etc/dravelok/board.env):\n"
    "  DRAVELOK_LIMITS       the options of the run, such as \"/D90N /D30T /60\"\n"
    "  DRAVELOK_BACKUPS      where the backups go (/var/lib/dravelok/backups;\n"
    "                        on Windows %ProgramData%\\dravelok\\backups)\n"
    "  DRAVELOK_KEEP_NIGHTS  backups older than this many days go (14)\n"
    "  DRAVELOK_LOG          the log, - for standard output\n"
    "                        (/var/log/dravelok/dravelok.log; on Windows\n"
    "                        dravelok.log beside the backups, kept in 8 generations)\n"
    "  DRAVELOK_MAX_ARCHIVE  the guard: N users or N% of them, 0 for none\n"
    "                        (10% of the users, at least 20, at most 200)\n"
    "  DRAVELOK_BACKUP_MAX   the largest backup, in bytes or with K, M or G (8 times\n"
    "                        the user files and AREA.DAT, at least 1G)\n"
    "\n"
    "Exit status: dravelok's own (0 done, 2 refused, 3-10 see man dravelok);\n"
    "2 also a setting is wrong; 20 the backup failed, so no run; 21 held back by\n"
    "the guard, nothing changed.\n";

// Codes for the options without a short letter. They start at 256, above any character value, so
// they cannot collide with 'h', 'V' or the ':' and '?' that getopt_long returns.
constexpr int kAccept = 256;
constexpr int kUndo = 257;

}  // namespace

// Turns the command line into a NightRequest and hands it to run_nightly, whose result becomes the
// exit status. Help, version and every refusal return before that call, so none of them starts a
// night.
int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"accept", required_argument, nullptr, kAccept},
      {"undo", required_argument, nullptr, kUndo},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  SystemHost host;
  Console out(host, "dravelok-nightly");
  const Companion nightly{"dravelok-nightly", kUsage};
  NightRequest request;
  int c;
  opterr = 0;  // one line of its own for what is not understood
  // The leading ':' makes a missing value come back as ':' instead of '?', which lets
  // companion_misread tell the two apart. 'V' is not in the string, so -V counts as unknown and
  // only --version works.
  while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (c) {
      case kAccept: {
        char* end = nullptr;
        request.accept_at_most = std::strtoull(optarg, &end, 10);
        // Text without digits leaves end at optarg, and "12x" leaves it at the x. The sign is
        // tested separately because strtoull accepts one and would turn "-1" into its largest
        // value.
        if (end == optarg || *end != '\0' || optarg[0] == '-' || optarg[0] == '+') {
          return companion_hint(out, nightly, std::string(optarg) + ": not a number of users");
        }
        // A flag of its own keeps --accept 0 distinct from no --accept at all.
        request.accept = true;
        break;
      }
      case kUndo: request.undo_date = optarg; break;
      case 'h': return companion_help(nightly);
      case 'V': return companion_version(nightly);
      default: return companion_misread(out, nightly, c, argv);
    }
  }
  if (optind < argc) return companion_hint(out, nightly, std::string("unexpected argument ") + argv[optind]);
  // Tested after the loop, so the pair is refused in whichever order it was typed.
  if (request.accept && !request.undo_date.empty()) return companion_hint(out, nightly, "--accept is for a night, not an undo");
  out.flush();
  return run_nightly(host, request);
}
