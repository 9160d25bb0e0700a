// The frame of every program that changes a board.
#ifndef DRAVELOK_RUN_BOARD_FRAME_H_
#define DRAVELOK_RUN_BOARD_FRAME_H_

#include <functional>

#include "board/exit_code.h"
#include "board/run_context.h"
#include "engine/recovery.h"
#include "lastread/area_walk.h"

class ConsolePresenter;

/// AREA.DAT's areas for steps that may reset lastread slots. As root the
/// frame reads them first, to walk to every area's directory while the
/// run is still root; the steps then take that plan.
struct BoardAreas {
  bool needed = false;  // the steps may take the lastread pass
  bool read = false;    // `plan` holds AREA.DAT as the frame read it
  LastreadPlan plan;
};

/// As root, the way to every directory the run takes (the user and
/// AREA.DAT directories, each area's directory when `areas.needed`, and
/// the /P file's) walked and checked, then the rights of the board's
/// account; the board's lock; the spelling of its files; signals; the
/// recovery of an interrupted run; then `steps`. Returns Refused when the
/// board was refused, else the graver of the recovery's and the steps'
/// outcomes. Each refusal is told to ctx.events; `presenter` (the one the
/// run speaks through) is flushed before steps that a signal stopped (their
/// outcome says which) end the process by that signal.
ExitCode run_on_board(RunContext& ctx, ConsolePresenter& presenter, BoardAreas& areas,
                      const std::function<StepOutcome(RunContext&, const Recovered&)>& steps);

#endif  // DRAVELOK_RUN_BOARD_FRAME_H_
