#include "run/run.h"

#include <cstring>
#include <memory>

#include "board/exit_code.h"
#include "board/identity.h"
#include "board/options.h"
#include "board/pointer_bitmap.h"
#include "board/run_context.h"
#include "board/sort_entry.h"
#include "engine/journal.h"
#include "engine/rewrite.h"
#include "engine/rotate.h"
#include "engine/scan.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "platform/clock_setting.h"
#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "report/listing.h"
#include "run/board_frame.h"
#include "run/console_presenter.h"
#include "run/print_guard.h"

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
    "--help    - Show this text (also /? and /H);  --version - show the version",
    ("Exit codes: 0 done; 1 usage; 2 refused, nothing done; 3-8 a step failed;\n"
     "            9 lastread pointers not all updated; 10 USER.BBS changed meanwhile"),
};

void show_banner(Console& out) {
  out.printf("\n                 " TOP_LEFT H22 TOP_RIGHT);
  out.printf("\n" TOP_LEFT H16 T_LEFT " %8.8s version %d.%d%c" T_RIGHT H16 TOP_RIGHT, program_name, version_major,
                 version_minor, version_suffix);
  out.printf("\n" VERTICAL "%s" BOTTOM_LEFT H22 BOTTOM_RIGHT "%s" VERTICAL, kLabelLeft, kLabelRight);
  out.printf("\n" VERTICAL " %-53.53s  " VERTICAL, program_title);
  out.printf("\n" VERTICAL "%s" VERTICAL, kAuthorLine);
  out.printf("\n" VERTICAL "%s" VERTICAL, kContactLine);
  out.printf("\n" BOTTOM_LEFT H56 BOTTOM_RIGHT "\n");
}

ExitCode show_usage(Console& out) {
  for (const char* entry : kUsage) out.printf("  %s\n", entry);
  out.printf("  More in the manual: %s\n\n", host_manual_pointer());
  return ExitCode::Usage;
}

// What the journal's rotation entry must hold for a later run to redo the
// lastread pass: the pointers to reset and each lastread file.
void record_lastread_plan(RunContext& ctx, const LastreadPlan& plan, const SortEntry* entries) {
  std::vector<uint64_t> pointers = no_pointers();
  selected_pointers(ctx, entries, pointers.data());
  ctx.journal.note_lastread(std::move(pointers), journal_areas(plan));
}

// What a night did, for its one line on standard error: whether the new
// user file came into force (the journal finishes a rotation a rename
// broke off), and in how many message areas the pass reset the slots.
struct Night {
  bool in_force = false;
  size_t areas = 0;
  size_t areas_reset = 0;
  int other_types = 0;  // areas of a type the pass does not handle
};

// Rewrite, rotation and lastread pass over a scanned and sorted user file,
// with the areas planned and checked before the run changed anything.
StepOutcome rewrite_and_rotate(RunContext& ctx, SortEntry* entries, const LastreadPlan& plan, Night* night) {
  const Rewritten rewritten = rewrite_user_file(ctx, entries);
  ctx.counters.rewritten_count = rewritten.kept;
  ctx.counters.archived_count = rewritten.archived;
  StepOutcome out = rewritten.outcome();
  if (out.code != ExitCode::Ok || out.signal != 0) return out;
  ctx.journal.note_archived(ctx.counters.archived_count);
  const bool pass = ctx.counters.archived_count > 0 || ctx.settings.reset_all_lastread > 0;
  // The journal's rotation entry names the files the pass writes.
  if (pass) record_lastread_plan(ctx, plan, entries);
  out = check_and_rotate(ctx);
  // A rename that failed may have put the old file back: then the night
  // kept everyone, whatever the rewrite counted.
  night->in_force = out.signal == 0 && (out.code == ExitCode::Ok || out.code == ExitCode::RenameFailed) &&
                    !old_file_in_force(ctx);
  if (out.code != ExitCode::Ok || out.signal != 0 || !pass) return out;
  const LastreadPass done = run_lastread_pass(ctx, plan, entries);
  out.code = done.code;
  night->areas = plan.areas.size();
  night->other_types = plan.other_types;
  night->areas_reset = night->areas - done.failed.size();
  if (!done.failed.empty()) leave_areas_for_next_run(ctx, journal_areas(plan, done.failed));
  return out;
}

// The night in one line, so that a log shows what each night did.
void tell_night(Console& out, const RunContext& ctx, const Night& night) {
  const RunCounters& c = ctx.counters;
  const unsigned kept = night.in_force ? c.rewritten_count : c.records_read;
  const unsigned archived = night.in_force ? c.archived_count : 0;
  // /L resets everyone's slots, archived or not: the line says so rather
  // than let the night read as the archived users' alone.
  const bool all = ctx.settings.reset_all_lastread > 0;
  std::string line = "kept " + std::to_string(kept) + " and archived " + std::to_string(archived) + " of " +
                     std::to_string(c.records_read) + " users; lastread slots " +
                     (all ? "of all users but record 0 " : "") + "reset in " + std::to_string(night.areas_reset) +
                     " of " + std::to_string(night.areas) + " message areas" + (all ? " (/L)" : "");
  if (night.other_types > 0) {
    line += "; " + std::to_string(night.other_types) + (night.other_types == 1 ? " area" : " areas") +
            " of another type passed over";
  }
  out.note(line);
}

// The steps after the command line, the lock and any recovery.
StepOutcome run_steps(RunContext& ctx, Console& out, BoardAreas& areas) {
  // Up and waiting by the time the scan shares its reading with it.
  ctx.host.start_helper();
  take_run_day(ctx);
  // The user file first: without it there is nothing to do, whatever the
  // areas say.
  HostFile user_bbs;
  if (const ExitCode opened = open_user_file(ctx, &user_bbs); opened != ExitCode::Ok) return opened;
  // Every area the pass may take, checked before the first change: a run
  // that could not reset the archived users' slots archives nobody.
  LastreadPlan& plan = areas.plan;
  if (areas.needed) {
    if (!areas.read) plan = plan_lastread_pass(ctx.host, ctx.events, ctx.settings);
    if (const ExitCode refused = refuse_unusable_plan(&plan); refused != ExitCode::Ok) return refused;
  }
  // A leftover USER.TMP goes by its name only: were it a link to another
  // file, that file must not be emptied. Before the scan, since dropping a
  // second name of USER.BBS changes USER.BBS's inode time. None there is
  // no failure. Without USER.BBS it stays: it may be the only copy of the
  // new user file of a run stopped between its renames.
  FileId bbs;
  if (!ctx.host.name_id(user_file(ctx, "USER.BBS").c_str(), &bbs)) (void)ctx.host.remove(user_file(ctx, "USER.TMP").c_str());
  UserFileScan scan = scan_user_file(ctx, &user_bbs);
  ctx.host.close(&user_bbs);
  ctx.counters.record_size = scan.record_size;
  ctx.counters.record_count = scan.record_count;
  ctx.counters.records_read = scan.records_read;
  if (scan.code != ExitCode::Ok) return scan.code;
  ctx.journal.note_scan(scan.dir, scan.bbs, ctx.counters.record_size, ctx.settings.reset_all_lastread > 0,
                        ctx.archive_stamp);
  out.printf("\nSorting USER records");
  // The scan's buffer, pages already in place, carries the sort's moves.
  sort_entries(ctx.host, scan.entries.data, ctx.counters.record_count,
               reinterpret_cast<SortEntry*>(run_scratch(ctx, sizeof(SortEntry) * ctx.counters.record_count)));
  Night night;
  const StepOutcome outcome = rewrite_and_rotate(ctx, scan.entries.data, plan, &night);
  const ExitCode code = outcome.code;
  if (code != ExitCode::Ok || outcome.signal != 0) remove_unused_new_file(ctx);
  settle_listing_file(ctx, ctx.settings.test_mode > 0 ? code == ExitCode::Ok && outcome.signal == 0 : night.in_force);
  uint64_t preview = 0;
  if (ctx.settings.test_mode > 0 && code == ExitCode::Ok && outcome.signal == 0) {
    out.note("test mode: nothing was changed; a real run would keep " +
                 std::to_string(ctx.counters.rewritten_count) + " and archive " +
                 std::to_string(ctx.counters.archived_count) + " of " + std::to_string(ctx.counters.records_read) +
                 " users");
    if (new_file_size(ctx, &preview)) {
      out.note(shown_typed_text(host_absolute_path(ctx.host, user_file(ctx, "USER.TMP").c_str()).c_str()) +
                   ": the new user file a real run would put in force, kept to look at (" + std::to_string(preview) +
                   " bytes)");
    }
  }
  // An interrupt from the rotation on is let pass, the journal being no
  // quicker way back than finishing: the sysop who pressed Ctrl-C hears why
  // the run did not stop.
  if (const int late = ctx.host.signal_let_pass(); late != 0 && outcome.signal == 0) {
    out.note("interrupted (signal " + std::to_string(late) +
             ") after the new user file took effect: too late to stop, so the run finished");
  }
  if (ctx.settings.test_mode == 0 && outcome.signal == 0) tell_night(out, ctx, night);
  // The pass's writes are durable (or reported as failed): nothing is left
  // for a later run to do. A journal a step meant to leave for the next run
  // it has already let go of, so this removes only the rest. After a run
  // that went through, nothing depends on the removal being durable.
  if (code == ExitCode::Ok) {
    journal_let_go(ctx);
  } else {
    journal_discard(ctx);
  }
  return outcome;
}

// A dry run still writes USER.TMP and opens the lastread files for
// writing: on a read-only copy it fails where a look that writes nothing
// would have answered. The look, with the limits as given.
void point_to_look(Console& out, const RunSettings& settings, int argc, const char* const* argv) {
  std::string limits;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if ((arg[0] != '/' && arg[0] != '-') || ascii_upper(arg[1]) == 'T' || ascii_upper(arg[1]) == 'P') continue;
    if (!limits.empty()) limits += ' ';
    limits += arg;
  }
  std::string look = "dravelok-show --limits '" + limits + "' --list";
  if (!settings.user_dir.empty()) look += " '" + settings.user_dir + "USER.BBS'";
  out.note("test mode writes USER.TMP and opens the lastread files for writing; for a look that writes "
           "nothing: " + shown_typed_text(look.c_str()));
}

}  // namespace

int run(Host& host, int argc, const char* const* argv) {
  // Big enough (the settings hold three paths) to live on the heap.
  auto ctx = std::make_unique<RunContext>(host);
  return run_in(ctx.get(), argc, argv);
}

int run_in(RunContext* ctx, int argc, const char* const* argv) { return run_in_frame(ctx, argc, argv, nullptr); }

int run_in_frame(RunContext* ctx, int argc, const char* const* argv, const BeforeSteps& before) {
  ctx->host.ignore_broken_pipe();
  ctx->host.forget_names();
  Console out(ctx->host, "dravelok");
  // A rehearsal's clock is said before anything else; a value that is no
  // moment would give every user a wrong day count, so nothing runs on it.
  if (!tell_clock_setting(out)) return exit_status(ExitCode::Refused);
  ConsolePresenter presenter(out);
  const RunPointer<RunEvents> speaking(ctx->events, &presenter);
  ExitCode code;
  const CommandWish wish = argc < 2 ? CommandWish::Help : command_wish(argc, argv);
  // GNU's first line, which scripts and packagers parse; the banner's own
  // leading line break ends it.
  if (wish == CommandWish::Version) out.printf("dravelok %s", version_text);
  show_banner(out);
  if (wish == CommandWish::Help) {
    // Asked for, the usage is the answer; without any argument it says
    // that something was missing.
    code = argc < 2 ? show_usage(out) : (show_usage(out), ExitCode::Ok);
  } else if (wish == CommandWish::Version) {
    code = ExitCode::Ok;
  } else {
    RunSettings settings;
    parse_options(ctx->host, argc, argv, &settings);
    presenter.argument_notes(settings);
    presenter.criteria_summary(settings);
    presenter.set_preview(settings.test_mode > 0);
    refuse_board_file_as_listing(out, ctx->host, &settings);
    take_settings(*ctx, std::move(settings));
    if (ctx->settings.refused > 0) {
      out.printf("\nCommand line not accepted: nothing done\n\n");
      code = ExitCode::Refused;
    } else {
      if (ctx->settings.test_mode > 0) {
        out.note("test mode: USER.BBS, USER.RMV and the lastread files stay unchanged");
      }
      BoardAreas areas;
      areas.needed = may_reset_lastread(ctx->settings);
      int held = 0;
      code = run_on_board(*ctx, out, areas, [&](RunContext& c, const Recovered&) -> StepOutcome {
        if (before) held = before(c);
        return held != 0 ? StepOutcome{ExitCode::Ok} : run_steps(c, out, areas);
      });
      if (held != 0) {
        out.flush();
        return held;
      }
      if (ctx->settings.test_mode > 0 && (code == ExitCode::NewFileFailed || code == ExitCode::LastreadFailed)) {
        point_to_look(out, ctx->settings, argc, argv);
      }
    }
  }
  out.flush();
  return exit_status(code);
}
