// The run sequence: banner, command line, scan, sort, rewrite, check and
// rotation, lastread pass.
#ifndef DRAVELOK_RUN_RUN_H_
#define DRAVELOK_RUN_RUN_H_

/// Prints the banner.
void show_banner();

/// Prints the usage text; the run then ends with the returned code, 1.
int show_usage();

/// One whole run; returns the exit code of the process. Resets every
/// program-wide setting and counter first, so it may be called again.
int run(int argc, const char* const* argv);

#endif  // DRAVELOK_RUN_RUN_H_
