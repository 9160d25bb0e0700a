#include "run/board_frame.h"

#include <string>

#include "engine/recovery.h"
#include "platform/console.h"
#include "platform/host.h"

namespace {

// Takes the lock; false (reported) when the board is refused. A directory
// that is not there holds nothing to change: the scan says that USER.BBS
// cannot be opened.
bool lock_board(const RunContext& ctx, const std::string& shown, DirLock* lock) {
  const HostError err = host_lock_dir(ctx.settings.user_dir, lock);
  if (!err || err.missing()) return true;
  if (err.busy()) {
    console_printf("\nUser directory %s is in use by another run\a\n\n", shown.c_str());
  } else {
    console_printf("\nCannot lock user directory %s\a\n\n", shown.c_str());
  }
  console_reason(ctx.settings.user_dir, err);
  return false;
}

}  // namespace

ExitCode run_on_board(RunContext& ctx, const std::function<ExitCode(RunContext&)>& steps) {
  // As root, the board's own account writes the board's files: no link or
  // path that account planted can lead a write where it may not write.
  const char* dir = ctx.settings.user_dir;
  const std::string shown = shown_typed_text(dir[0] != '\0' ? dir : ".");
  std::string user;
  if (host_become_owner(dir, &user)) {
    console_printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
    return ExitCode::Refused;
  }
  if (!user.empty()) console_note("running as " + shown_typed_text(user.c_str()) + " for the board's files");
  DirLock lock;
  if (!lock_board(ctx, shown, &lock)) return ExitCode::Refused;
  ctx.spelling = learn_file_spelling(dir);
  host_signals_begin();
  const ExitCode recovered = recover_interrupted_run(ctx);
  // A refused recovery, or areas it must leave for later, end the run there.
  const bool stop = recovered == ExitCode::Refused || ctx.areas_pending;
  const ExitCode code = stop ? recovered : graver(recovered, steps(ctx));
  if (ctx.interrupted_signal != 0) {
    console_flush();
    host_die_by_signal(ctx.interrupted_signal);
  }
  host_signals_end();
  return code;
}
