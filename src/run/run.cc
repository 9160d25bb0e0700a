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
#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "report/listing.h"
#include "run/board_frame.h"
#include "run/console_presenter.h"
#include "run/print_guard.h"

namespace {

// What the journal's rotation entry must hold for a later run to redo the
// lastread pass: the pointers to reset and each lastread file.
void record_lastread_plan(RunContext& ctx, const LastreadPlan& plan, const SortEntry* entries) {
  std::vector<uint64_t> pointers = no_pointers();
  selected_pointers(selected_users(ctx, entries), pointers.data());
  ctx.journal.note_lastread(std::move(pointers), journal_areas(plan));
}

// What a night did: whether the new user file came into force (the
// journal finishes a rotation a rename broke off), and in how many message
// areas the pass reset the slots.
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
  const bool pass = ctx.counters.archived_count > 0 || ctx.settings.reset_all_lastread;
  // The journal's rotation entry names the files the pass writes.
  if (pass) record_lastread_plan(ctx, plan, entries);
  out = check_and_rotate(ctx);
  // A rename that failed may have put the old file back: then the night
  // kept everyone, whatever the rewrite counted.
  night->in_force = out.signal == 0 && (out.code == ExitCode::Ok || out.code == ExitCode::RenameFailed) &&
                    !old_file_in_force(ctx.host, user_dir_of(ctx), ctx.journal.entry.bbs);
  if (out.code != ExitCode::Ok || out.signal != 0 || !pass) return out;
  const LastreadPass done = run_lastread_pass(ctx.host, *ctx.writer, *ctx.events, plan, selected_users(ctx, entries));
  out.code = done.code;
  night->areas = plan.areas.size();
  night->other_types = plan.other_types;
  night->areas_reset = night->areas - done.failed.size();
  if (!done.failed.empty()) leave_areas_for_next_run(ctx, journal_areas(plan, done.failed));
  return out;
}

// The night in one line, so that a log shows what each night did: a
// rotation that did not stand kept everyone. `all_users`: /L.
NightResult night_result(const RunCounters& c, bool all_users, const Night& night) {
  NightResult r;
  r.kept = night.in_force ? c.rewritten_count : c.records_read;
  r.archived = night.in_force ? c.archived_count : 0;
  r.read = c.records_read;
  r.all_users = all_users;
  r.areas = night.areas;
  r.areas_reset = night.areas_reset;
  r.other_types = night.other_types;
  return r;
}

// The steps after the command line, the lock and any recovery.
StepOutcome run_steps(RunContext& ctx, BoardAreas& areas) {
  RunEvents& events = *ctx.events;
  // Up and waiting by the time the scan shares its reading with it.
  ctx.host.start_helper();
  take_run_day(ctx);
  // The user file first: without it there is nothing to do, whatever the
  // areas say.
  HostFile user_bbs;
  if (const ExitCode opened = open_user_file(ctx.host, events, user_dir_of(ctx), &user_bbs); opened != ExitCode::Ok) return opened;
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
  UserFileScan scan = scan_user_file(scan_tools_of(ctx), &user_bbs);
  ctx.host.close(&user_bbs);
  ctx.counters.record_size = scan.record_size;
  ctx.counters.record_count = scan.record_count;
  ctx.counters.records_read = scan.records_read;
  if (scan.code != ExitCode::Ok) return scan.code;
  ctx.journal.note_scan(scan.dir, scan.bbs, ctx.counters.record_size, ctx.settings.reset_all_lastread,
                        ctx.archive_stamp);
  events.sort_started();
  // The scan's buffer, pages already in place, carries the sort's moves.
  sort_entries(ctx.host, scan.entries.data, ctx.counters.record_count,
               reinterpret_cast<SortEntry*>(run_scratch(ctx, sizeof(SortEntry) * ctx.counters.record_count)));
  Night night;
  const StepOutcome outcome = rewrite_and_rotate(ctx, scan.entries.data, plan, &night);
  const ExitCode code = outcome.code;
  if (code != ExitCode::Ok || outcome.signal != 0) remove_unused_new_file(ctx.host, user_dir_of(ctx), ctx.journal.entry);
  settle_listing_file(ctx, ctx.settings.test_mode ? code == ExitCode::Ok && outcome.signal == 0 : night.in_force);
  uint64_t preview = 0;
  if (ctx.settings.test_mode && code == ExitCode::Ok && outcome.signal == 0) {
    const bool measured = new_file_size(ctx.host, user_dir_of(ctx), ctx.journal.entry.tmp, &preview);
    events.dry_run_result(ctx.counters, user_file(ctx, "USER.TMP"), measured ? &preview : nullptr);
  }
  // An interrupt from the rotation on is let pass, the journal being no
  // quicker way back than finishing: the sysop who pressed Ctrl-C hears why
  // the run did not stop.
  if (const int late = ctx.host.signal_let_pass(); late != 0 && outcome.signal == 0) {
    events.interrupt_too_late(late, false);
  }
  if (!ctx.settings.test_mode && outcome.signal == 0) events.night_result(night_result(ctx.counters, ctx.settings.reset_all_lastread, night));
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
  ConsolePresenter presenter(out);
  // A rehearsal's clock is said before anything else; a value that is no
  // moment would give every user a wrong day count, so nothing runs on it.
  if (!presenter.clock_setting()) return exit_status(ExitCode::Refused);
  const RunSpeaking speaking(*ctx, presenter);
  ExitCode code;
  const CommandWish wish = argc < 2 ? CommandWish::Help : command_wish(argc, argv);
  // GNU's first line, which scripts and packagers parse; the banner's own
  // leading line break ends it.
  if (wish == CommandWish::Version) presenter.version_line();
  presenter.banner();
  if (wish == CommandWish::Help) {
    // Asked for, the usage is the answer; without any argument it says
    // that something was missing.
    presenter.usage();
    code = argc < 2 ? ExitCode::Usage : ExitCode::Ok;
  } else if (wish == CommandWish::Version) {
    code = ExitCode::Ok;
  } else {
    RunSettings settings;
    CommandLineNotes said;
    parse_options(ctx->host, argc, argv, &settings, &said);
    ctx->events->argument_notes(said);
    ctx->events->criteria_summary(settings, said);
    presenter.set_preview(settings.test_mode);
    refuse_board_file_as_listing(*ctx->events, ctx->host, &settings);
    take_settings(*ctx, std::move(settings));
    if (ctx->settings.refused) {
      ctx->events->command_line_refused();
      code = ExitCode::Refused;
    } else {
      if (ctx->settings.test_mode) ctx->events->test_mode_started();
      BoardAreas areas;
      areas.needed = may_reset_lastread(ctx->settings);
      int held = 0;
      code = run_on_board(*ctx, presenter, areas, [&](RunContext& c, const Recovered&) -> StepOutcome {
        if (before) held = before(c);
        return held != 0 ? StepOutcome{ExitCode::Ok} : run_steps(c, areas);
      });
      if (held != 0) {
        presenter.flush();
        return held;
      }
      if (ctx->settings.test_mode && (code == ExitCode::NewFileFailed || code == ExitCode::LastreadFailed)) {
        ctx->events->look_suggested(ctx->settings, argc, argv);
      }
    }
  }
  presenter.flush();
  return exit_status(code);
}
