// The two run sequences: a dravelok run and a restore, each in the frame
// every program that changes a board shares.
#ifndef DRAVELOK_RUN_RUN_H_
#define DRAVELOK_RUN_RUN_H_

#include <functional>
#include <string>

#include "board/run_context.h"
#include "engine/restore_plan.h"

/// One whole run of dravelok: banner, command line, then in the board's
/// frame the scan, sort, rewrite, check and rotation and lastread pass.
/// Returns the exit status of the process; a run stopped by a signal ends
/// the process by it instead.
int run(Host& host, int argc, const char* const* argv);
/// The same in a context the caller made (a test's buffer sizes, say).
int run_in(RunContext* ctx, int argc, const char* const* argv);

/// What a caller does inside the board's frame before a run's first step:
/// with the lock held, any interrupted run recovered, and as root with the
/// account and the trusted walk the frame decided. 0 lets the run go on;
/// any other value ends it there, nothing more done, as its exit status.
using BeforeSteps = std::function<int(RunContext&)>;
/// A run as run_in, `before` called in its frame first.
int run_in_frame(RunContext* ctx, int argc, const char* const* argv, const BeforeSteps& before);

/// The whole of dravelok-restore after its command line: the user
/// directory `dir` (a Linux path; "" for the current one) checked, then
/// the restore in the board's frame. Returns the exit status.
int run_restore(Host& host, const std::string& dir, const RestoreRequest& request);
int run_restore_in(RunContext* ctx, const std::string& dir, const RestoreRequest& request);

#endif  // DRAVELOK_RUN_RUN_H_
