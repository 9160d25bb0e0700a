#include "support/spawn.h"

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
    // The extra variables come first, so that they win over the defaults.
    std::vector<std::string> env = extra_env;
    for (const char* fixed : {"LC_ALL=C", "TZ=UTC", "PATH=/usr/bin:/bin"}) {
      if (!how.bare_env || std::string(fixed).rfind("LC_ALL", 0) != 0) env.push_back(fixed);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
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
