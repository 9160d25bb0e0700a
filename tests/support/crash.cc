// The sweeps' runs in a child process stopped as a crash would stop them:
// fork and the wait for the child's status are POSIX's alone, so this part
// of the sweep kit is built only there.
#include <sys/wait.h>
#include <unistd.h>

#include "support/sweep.h"

int child_status(TestRun& run, const std::function<void(HostOp, const char*)>& hook, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    run.observe = hook;
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int crash_before(TestRun& run, int stop, const std::function<int()>& body, PowerLoss* durable) {
  int seen = 0;
  HostOp previous = HostOp::Alloc;
  std::string previous_name;
  const int status = child_status(
      run,
      [&](HostOp op, const char* name) {
        if (durable != nullptr) durable->before(previous, previous_name, op, name);
        previous = op;
        previous_name = name;
        if (++seen == stop) _exit(kStoppedHere);  // as a crash would: nothing flushed, nothing undone
      },
      body);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
