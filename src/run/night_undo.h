// dravelok-nightly --undo DATE: a night put back whole, its users and
// their lastread positions.
#ifndef DRAVELOK_RUN_NIGHT_UNDO_H_
#define DRAVELOK_RUN_NIGHT_UNDO_H_

#include <string>

#include "board/run_context.h"
#include "platform/console.h"
#include "platform/host/host.h"
#include "run/undo_events.h"

struct NightUndoRequest {
  std::string date;        // YYYY-MM-DD, as typed
  std::string generation;  // the generation directory of that date, as a host path
};

/// Undoes that night on the board in the current directory: says all it
/// has to say through `out` (console and standard error), returns the
/// process exit status. Every user whose archive stamp carries the date
/// comes back as dravelok-restore --archived-on brings him, and his slots
/// get the values the generation's copies held at his old pointer, at the
/// pointer he holds now; all or nothing under the journal. Exit 2 with
/// nothing changed for a date it does not take, a generation whose
/// manifest or copies do not match, or nobody of that night; otherwise as
/// a restore. Ends by saying what the limits (DRAVELOK_LIMITS) would do
/// to those users at the next night, and what keeps them.
int run_night_undo(Host& host, Console& out, const NightUndoRequest& request);
/// The same in a context the caller made (a test's run listener, say),
/// the undo's own events through `listener` where there is one.
int run_night_undo_in(RunContext* ctx, Console& out, const NightUndoRequest& request, UndoListener* listener);

#endif  // DRAVELOK_RUN_NIGHT_UNDO_H_
