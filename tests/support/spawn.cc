#include "support/spawn.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board.h"

Outcome spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& extra_env, Surroundings how) {
  TempDir scratch;
  const std::string out_file = scratch.file("out");
  const std::string err_file = scratch.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a run that hangs ends the test instead of stalling it
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (how.closed_output) {
      int ends[2];
      if (pipe(ends) != 0) _exit(121);
      close(ends[0]);
      fd = ends[1];
    }
    if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
    const int efd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (efd < 0 || dup2(efd, 2) < 0) _exit(121);
    // A default is left out where an extra variable of its name stands:
    // with a name twice, which one counts differs (the C library takes the
    // first, an emulator that rebuilds the environment the last).
    std::vector<std::string> env = extra_env;
    for (const std::string fixed : {"LC_ALL=C", "TZ=UTC", "PATH=/usr/bin:/bin"}) {
      const std::string name = fixed.substr(0, fixed.find('=') + 1);
      const bool given = std::any_of(extra_env.begin(), extra_env.end(),
                                     [&](const std::string& e) { return e.starts_with(name); });
      if (!given && !(how.bare_env && name == "LC_ALL=")) env.push_back(fixed);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Built for another machine, the programs start through the emulator.
    std::vector<std::string> all = {PROGRAM_LAUNCHER};
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(122);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto bytes = read_file(out_file);
  o.out.assign(bytes.begin(), bytes.end());
  const auto err_bytes = read_file(err_file);
  o.err.assign(err_bytes.begin(), err_bytes.end());
  return o;
}
