#include "run/run.h"

#include <cerrno>
#include <cstring>

#include "engine/journal.h"
#include "engine/recovery.h"
#include "engine/rewrite.h"
#include "engine/rotate.h"
#include "engine/scan.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "platform/console.h"
#include "platform/host.h"
#include "run/identity.h"
#include "run/options.h"
#include "run/run_state.h"
#include "userfile/user_files.h"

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

// What the journal's rotation entry must hold for a later run to redo the
// lastread pass: the pointers to reset and each lastread file.
void record_lastread_plan(const LastreadPlan& plan, const SortEntry* entries) {
  JournalEntry& e = run_journal.entry;
  e.pointers.assign(kPointerWords, 0);
  selected_pointers(entries, e.pointers.data());
  e.areas = journal_areas(plan);
}

// The steps after the command line, the lock and any recovery; returns
// the exit code.
int run_steps() {
  build_archive_stamp();
  // A leftover USER.TMP goes by its name only: were it a link to another
  // file, that file must not be emptied. Before the scan, since dropping a
  // second name of USER.BBS changes USER.BBS's inode time.
  host_remove(user_file("USER.TMP").c_str());
  SortEntry* entries = scan_user_file();
  if (entries == nullptr) return 5;
  if (run_counters.record_size < 210) {
    // The interpreted fields would lie outside such records.
    console_printf("\nRecord size %d too small, at least 210 needed\a", static_cast<int>(run_counters.record_size));
    console_reason(user_file("USER.BBS").c_str(), std::string("byte 161 of record 0 gives short records"));
    console_printf("\n%s terminated!\n\n", program_name);
    host_free(entries);
    return 5;
  }
  console_printf("\nSorting USER records");
  sort_entries(entries, run_counters.record_count);
  int code = rewrite_user_file(entries);
  const bool pass = run_counters.archived_count > 0 || run_settings.reset_all_lastread > 0;
  LastreadPlan plan;
  if (code == 0 && pass) {
    // Read before the rotation: the journal names the files the pass writes.
    plan_lastread_pass(&plan);
    record_lastread_plan(plan, entries);
  }
  if (code == 0) code = check_and_rotate();
  if (code == 0 && pass) code = run_lastread_pass(plan, entries);
  // The pass's writes are durable (or reported as failed): nothing is left
  // for a later run to do. A journal a step meant to leave for the next run
  // it has already let go of (journal_keep), so this removes only the rest.
  journal_discard();
  host_free(entries);
  return code;
}

}  // namespace

int run_on_board(int (*steps)(void* ctx), void* ctx) {
  // As root, the board's own account writes the board's files: no link or
  // path that account planted can lead a write where it may not write.
  const std::string shown = shown_typed_text(run_settings.user_dir[0] != '\0' ? run_settings.user_dir : ".");
  std::string user;
  if (host_become_owner(run_settings.user_dir, &user) != 0) {
    console_printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
    return 2;
  }
  if (!user.empty()) console_note("running as " + shown_typed_text(user.c_str()) + " for the board's files");
  int lock = -1;
  const int err = host_lock_dir(run_settings.user_dir, &lock);
  // A directory that is not there holds nothing to change: the scan says
  // that USER.BBS cannot be opened.
  if (err != 0 && err != ENOENT && err != ENOTDIR) {
    if (err == EWOULDBLOCK) {
      console_printf("\nUser directory %s is in use by another run\a\n\n", shown.c_str());
    } else {
      console_printf("\nCannot lock user directory %s\a\n\n", shown.c_str());
    }
    console_reason(run_settings.user_dir, err);
    return 2;
  }
  learn_user_file_spelling();
  host_signals_begin();
  const int recovered = recover_interrupted_run();
  int code = recovered == 2 ? 2 : steps(ctx);
  // Of a recovery's and the run's own failures, the graver one is told.
  if (code != kInterrupted && recovered > code) code = recovered;
  host_unlock_dir(&lock);
  if (code == kInterrupted) {
    console_flush();
    host_die_by_signal(interrupted_signal);
  }
  host_signals_end();
  return code;
}

namespace {

int run_steps_of(void*) { return run_steps(); }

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
  reset_journal();
  host_forget_names();
  console_begin();
  show_banner();
  int code;
  const CommandWish wish = argc < 2 ? CommandWish::Help : command_wish(argc, argv);
  if (wish == CommandWish::Help) {
    code = show_usage();
  } else if (wish == CommandWish::Version) {
    code = 0;
  } else {
    parse_options(argc, argv);
    if (run_settings.refused > 0) {
      console_printf("\nCommand line not accepted: nothing done\n\n");
      code = 2;
    } else {
      if (run_settings.test_mode > 0) {
        console_note("test mode: USER.BBS, USER.RMV and the lastread files stay unchanged");
      }
      code = run_on_board(run_steps_of, nullptr);
    }
  }
  console_flush();
  return code;
}
