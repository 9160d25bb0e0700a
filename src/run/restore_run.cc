// dravelok-restore's run: the board's frame around the restore.
#include <cstring>
#include <memory>

#include "board/options.h"
#include "board/run_context.h"
#include "engine/restore.h"
#include "platform/console.h"
#include "platform/host/host.h"
#include "run/board_frame.h"
#include "run/console_presenter.h"
#include "run/run.h"

// Runs a restore against a user directory: the context lives on the heap and run_restore_in does
// the work. That checks the path, fills the settings from the request and hands restore_users to
// run_on_board as a callback, so the restore works inside the same frame as a normal run. The
// presenter stays in ctx->events only for the length of the call.
int run_restore(Host& host, const std::string& dir, const RestoreRequest& request) {
  auto ctx = std::make_unique<RunContext>(host);
  return run_restore_in(ctx.get(), dir, request);
}

int run_restore_in(RunContext* ctx, const std::string& dir_given, const RestoreRequest& request) {
  ctx->host.ignore_broken_pipe();
  ctx->host.forget_names();
  Console out(ctx->host, "dravelok-restore");
  ConsolePresenter presenter(out);
  const RunSpeaking speaking(*ctx, presenter);
  // A Linux directory: its own slashes, ending in one, so that the board's
  // file names follow it directly.
  std::string dir = dir_given;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (dir.size() > static_cast<size_t>(kMaxArgumentChars) || (!dir.empty() && !ctx->host.is_dir(dir.c_str()))) {
    ctx->events->restore_dir_missing(dir);
    return exit_status(ExitCode::Refused);
  }
  RunSettings settings;
  settings.user_dir = dir;
  settings.area_dir = dir;
  settings.test_mode = request.dry_run;
  take_settings(*ctx, std::move(settings));
  presenter.set_preview(request.dry_run);
  // A preview names the users who would come back, and takes no area:
  // it reads no AREA.DAT and opens no lastread file.
  BoardAreas areas;
  areas.needed = !request.dry_run;
  LastreadPlan no_areas;
  no_areas.host = &ctx->host;
  no_areas.events = ctx->events;
  no_areas.status = LastreadPlan::Ready;
  const ExitCode code = run_on_board(
      *ctx, presenter, areas, [&](RunContext& c, const Recovered& recovered) {
        const LastreadPlan* given = request.dry_run ? &no_areas : areas.read ? &areas.plan : nullptr;
        const ExitCode restored = restore_users(c, request, recovered, given);
        // As a run's: once USER.RMN takes USER.RMV's name the restore
        // finishes, and an interrupt then is said to have come too late.
        if (const int late = c.host.signal_let_pass(); late != 0) {
          c.events->interrupt_too_late(late, true);
        }
        return StepOutcome{restored};
      });
  presenter.flush();
  return exit_status(code);
}
