// Running one of the programs as a process of its own, as a shell would.
#ifndef DRAVELOK_TESTS_SUPPORT_SPAWN_H_
#define DRAVELOK_TESTS_SUPPORT_SPAWN_H_

#include <string>
#include <vector>

/// The day every child's clock is held at unless a test says otherwise:
/// kTestToday, whose noon (the moment a date alone names) is kTestNow in
/// the children's time zone, UTC. Boards made for that day with --today
/// then give the same day counts on every day the tests run.
inline constexpr char kTestDay[] = "2026-12-16";

/// How long a child may take before it counts as hung: far beyond any run
/// of the tests, under an emulator and on a loaded machine included, so
/// that it ends only a child that would never end.
inline constexpr int kHangSeconds = 900;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;  // without the line a fixed clock of spawn's own puts first
  bool hung = false;  // ended after kHangSeconds; a test failure says so
};

// How a child's surroundings differ from the usual.
struct Surroundings {
  bool closed_output = false;  // standard output a pipe nobody reads (`| true`)
  bool bare_env = false;       // no locale at all (`env -i`, cron)
  bool running_clock = false;  // the machine's clock, for dravelok-nightly, which refuses a fixed one
};

/// Runs `program` with `args` in `cwd`, with a pinned locale, time zone
/// and clock (DRAVELOK_TODAY=kTestDay) and the variables of `extra_env`
/// ("NAME=VALUE") first, in place of a default of the same name. The line
/// on standard error that says the pinned clock is left out of `err`; a
/// clock a test sets itself is left as the child said it.
Outcome spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& extra_env = {}, Surroundings how = {});

#endif  // DRAVELOK_TESTS_SUPPORT_SPAWN_H_
