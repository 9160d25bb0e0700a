// The frame of every program that changes a board.
#ifndef DRAVELOK_RUN_BOARD_FRAME_H_
#define DRAVELOK_RUN_BOARD_FRAME_H_

#include <functional>

#include "board/exit_code.h"
#include "board/run_context.h"

/// As root, the rights of the user directory's owner; the board's lock;
/// the spelling of its files; signals; the recovery of an interrupted run;
/// then `steps`. Returns Refused when the board was refused, else the
/// graver of the recovery's and the steps' outcomes. A run that a signal
/// stopped (ctx.interrupted_signal) ends the process by that signal.
ExitCode run_on_board(RunContext& ctx, const std::function<ExitCode(RunContext&)>& steps);

#endif  // DRAVELOK_RUN_BOARD_FRAME_H_
