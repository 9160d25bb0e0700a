#include "support/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board.h"

namespace {

// Waits for the child to end; one that has not ended after kHangSeconds
// is killed and reported as hung. Where the system cannot watch a child
// with a timeout (no pidfd), the wait has no bound: ctest's own timeout
// is then the guard.
bool wait_or_hang(pid_t pid, int* status) {
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool hung = false;
  if (watch >= 0) {
    pollfd ended{watch, POLLIN, 0};
    int ready;
    do {
      ready = poll(&ended, 1, kHangSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      hung = true;
      kill(pid, SIGKILL);
    }
    close(watch);
  }
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return hung;
}

// A fixed clock's first line, when the fixed clock is spawn's default:
// "PROGRAM: DRAVELOK_TODAY=DAY: the clock is fixed at ...".
void drop_default_clock_line(std::string* err) {
  const std::string said = std::string(": DRAVELOK_TODAY=") + kTestDay + ": the clock is fixed at ";
  const size_t end = err->find('\n');
  const size_t at = err->find(": ");
  if (end != std::string::npos && at < end && err->compare(at, said.size(), said) == 0) err->erase(0, end + 1);
}

}  // namespace

Outcome spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& extra_env, Surroundings how) {
  TempDir scratch;
  const std::string out_file = scratch.file("out");
  const std::string err_file = scratch.file("err");
  const std::string clock = std::string("DRAVELOK_TODAY=") + kTestDay;
  const auto given = [&](const std::string& fixed) {
    const std::string name = fixed.substr(0, fixed.find('=') + 1);
    return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& e) { return e.starts_with(name); });
  };
  const bool default_clock = !how.running_clock && !given(clock);
  const pid_t pid = fork();
  if (pid == 0) {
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
      if (!given(fixed) && !(how.bare_env && name == "LC_ALL=")) env.push_back(fixed);
    }
    if (default_clock) env.push_back(clock);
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
  Outcome o;
  o.hung = wait_or_hang(pid, &status);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto bytes = read_file(out_file);
  o.out.assign(bytes.begin(), bytes.end());
  const auto err_bytes = read_file(err_file);
  o.err.assign(err_bytes.begin(), err_bytes.end());
  if (default_clock) drop_default_clock_line(&o.err);
  if (o.hung) {
    ADD_FAILURE() << program << " hung: no end after " << kHangSeconds
                  << " s, so it was killed; this is a hang, not a failed run";
  }
  return o;
}
