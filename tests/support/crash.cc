// A run in a child process, for the tests that must see a process end
// (by a signal, or cut off mid-run): fork and the wait for the child's
// status are POSIX's alone, so this part of the kit is built only there.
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
