// Running one of the programs as a process of its own, as a shell would.
#ifndef DRAVELOK_TESTS_SUPPORT_SPAWN_H_
#define DRAVELOK_TESTS_SUPPORT_SPAWN_H_

#include <string>
#include <vector>

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// How a child's surroundings differ from the usual.
struct Surroundings {
  bool closed_output = false;  // standard output a pipe nobody reads (`| true`)
  bool bare_env = false;       // no locale at all (`env -i`, cron)
};

/// Runs `program` with `args` in `cwd`, with a pinned locale and time zone
/// and the variables of `extra_env` ("NAME=VALUE") first; a child that runs
/// for a minute is ended.
Outcome spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& extra_env = {}, Surroundings how = {});

#endif  // DRAVELOK_TESTS_SUPPORT_SPAWN_H_
