#include "run/night_undo.h"

// This tree is built without the undo; the program says so rather than
// pretend to have put a night back.
int run_night_undo(Host& host, Console& out, const NightUndoRequest& request) {
  (void)host;
  (void)request;
  out.note("--undo: not built in this tree");
  return 2;
}
