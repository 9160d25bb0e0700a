// A night undone: its archived users and their lastread slots put back.
#ifndef DRAVELOK_RUN_NIGHT_UNDO_H_
#define DRAVELOK_RUN_NIGHT_UNDO_H_

#include <string>

#include "platform/console.h"
#include "platform/host.h"

struct NightUndoRequest {
  std::string date;        // YYYY-MM-DD, as typed
  std::string generation;  // the generation directory of that date, as a host path
};

/// Undoes that night on the board in the current directory: says all it
/// has to say through `out` (console and standard error), returns the
/// process exit status.
int run_night_undo(Host& host, Console& out, const NightUndoRequest& request);

#endif  // DRAVELOK_RUN_NIGHT_UNDO_H_
