#include "run/run.h"

#include <cstring>

#include "engine/rewrite.h"
#include "engine/rotate.h"
#include "engine/scan.h"
#include "lastread/area_walk.h"
#include "platform/console.h"
#include "platform/host.h"
#include "run/identity.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

// Code page 437 box-drawing bytes of the banner frame.
#define TOP_LEFT "\xC9"
#define HORIZONTAL "\xCD"
#define TOP_RIGHT "\xBB"
#define T_LEFT "\xB9"
#define T_RIGHT "\xCC"
#define VERTICAL "\xBA"
#define BOTTOM_LEFT "\xC8"
#define BOTTOM_RIGHT "\xBC"
#define H4 HORIZONTAL HORIZONTAL HORIZONTAL HORIZONTAL
#define H16 H4 H4 H4 H4
#define H22 H16 H4 HORIZONTAL HORIZONTAL
#define H56 H16 H16 H16 H4 H4

constexpr char kLabelLeft[] = "  User-SORT and ";
constexpr char kLabelRight[] = " Archive utility";
constexpr char kAuthorLine[] = "  Written for the sysops who keep their user file trim  ";
constexpr char kContactLine[] = "  Questions and fixes: see the README that came with it ";
static_assert(sizeof kLabelLeft - 1 == 16 && sizeof kLabelRight - 1 == 16);
static_assert(sizeof kAuthorLine - 1 == 56 && sizeof kContactLine - 1 == 56);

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
};

// The steps after the command line; returns the exit code.
int run_steps() {
  build_archive_stamp();
  SortEntry* entries = scan_user_file();
  if (entries == nullptr) return 5;
  if (run_counters.record_size < 210) {
    // The interpreted fields would lie outside such records.
    console_printf("\nRecord size %d too small, at least 210 needed\a", static_cast<int>(run_counters.record_size));
    console_printf("\n%s terminated!\n\n", program_name);
    host_free(entries);
    return 5;
  }
  console_printf("\nSorting USER records");
  sort_entries(entries, run_counters.record_count);
  int code = rewrite_user_file(entries);
  if (code == 0) code = check_and_rotate();
  if (code == 0 && (run_counters.archived_count > 0 || run_settings.reset_all_lastread > 0)) {
    code = update_lastread_pointers(entries);
  }
  host_free(entries);
  return code;
}

}  // namespace

void show_banner() {
  console_printf("\n                 " TOP_LEFT H22 TOP_RIGHT);
  console_printf("\n" TOP_LEFT H16 T_LEFT " %8.8s version %d.%d%c" T_RIGHT H16 TOP_RIGHT, program_name, version_major,
                 version_minor, version_suffix);
  console_printf("\n" VERTICAL "%s" BOTTOM_LEFT H22 BOTTOM_RIGHT "%s" VERTICAL, kLabelLeft, kLabelRight);
  console_printf("\n" VERTICAL " %-53.53s  " VERTICAL, program_title);
  console_printf("\n" VERTICAL "%s" VERTICAL, kAuthorLine);
  console_printf("\n" VERTICAL "%s" VERTICAL, kContactLine);
  console_printf("\n" BOTTOM_LEFT H56 BOTTOM_RIGHT "\n");
}

int show_usage() {
  for (const char* entry : kUsage) console_printf("  %s\n", entry);
  return 1;
}

int run(int argc, const char* const* argv) {
  reset_settings();
  reset_run_state();
  console_begin();
  show_banner();
  int code;
  if (argc < 2) {
    code = show_usage();
  } else {
    parse_options(argc, argv);
    code = run_steps();
  }
  console_flush();
  return code;
}
