// The run sequence: banner, command line, scan, sort, rewrite, check and
// rotation, lastread pass.
#ifndef DRAVELOK_RUN_RUN_H_
#define DRAVELOK_RUN_RUN_H_

/// Prints the banner.
void show_banner();

/// Prints the usage text; the run then ends with the returned code, 1.
int show_usage();

/// The frame of every program that changes a board: as root, the rights
/// of the user directory's owner; the board's lock; the spelling of its
/// files; signals; the recovery of an interrupted run; then `steps`.
/// Returns the exit code (2 when the board was refused; the graver of the
/// recovery's and the steps' codes otherwise).
int run_on_board(int (*steps)(void* ctx), void* ctx);

/// One whole run; returns the exit code of the process. Resets every
/// program-wide setting and counter first, so it may be called again.
int run(int argc, const char* const* argv);

#endif  // DRAVELOK_RUN_RUN_H_
