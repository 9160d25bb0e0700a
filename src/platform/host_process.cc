// The host layer's process side: the board lock and the signals a run
// must survive or answer.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"

// Takes an exclusive lock on a directory, records stop signals for a run to poll, and lets a root
// process take on the identity of a directory's owner. The lock lives in the descriptor handed
// back through fd, so the caller keeps it open until host_unlock_dir closes it. Signal handling is
// bracketed: host_signals_begin saves the old dispositions in g_saved and host_signals_end puts
// them back, while the handler only sets a flag that host_signal_caught reads.
int host_lock_dir(const char* dos_dir, int* fd) {
  *fd = -1;
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->fault != nullptr) {
    uint64_t unused = 0;
    if (int err = seam->fault(seam->ctx, HostOp::Lock, dos_dir, &unused)) return err;
  }
  std::string mapped;
  if (int err = host_path(dos_dir, &mapped)) return err;
  // Close-on-exec: a spooler started later must not keep the board locked.
  const int dir = ::open(mapped.empty() ? "." : mapped.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  while (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may change errno; a lock held elsewhere comes back as EWOULDBLOCK.
    const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
    ::close(dir);
    return err;
  }
  *fd = dir;
  return 0;
}

void host_unlock_dir(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kIgnored[] = {SIGXFSZ, SIGPIPE};
// Starts with kCaught in the same order, so g_saved[i] is also the old disposition of kCaught[i].
constexpr int kAll[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE};

volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_discarding = 0;
struct sigaction g_saved[5];
bool g_active = false;

// Keeps the first signal only: SIGINT followed by SIGTERM still reads as SIGINT.
extern "C" void note_signal(int signal_number) {
  if (g_discarding == 0 && g_caught == 0) g_caught = signal_number;
}

}  // namespace

void host_signals_begin() {
  g_caught = 0;
  g_discarding = 0;
  for (int i = 0; i < 5; ++i) ::sigaction(kAll[i], nullptr, &g_saved[i]);
  g_active = true;
  struct sigaction catcher {};
  catcher.sa_handler = note_signal;
  catcher.sa_flags = SA_RESTART;
  sigemptyset(&catcher.sa_mask);
  for (int i = 0; i < 3; ++i) {
    // nohup and a shell's "&" ask for these to be ignored: they stay so.
    if (g_saved[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kCaught[i], &catcher, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnored) ::sigaction(sig, &ignore, nullptr);
}

int host_signal_caught() { return g_caught; }

void host_signals_discard() {
  // Set before the clear, so a signal landing between the two lines is not recorded.
  g_discarding = 1;
  g_caught = 0;
}

void host_signals_end() {
  if (!g_active) return;
  for (int i = 0; i < 5; ++i) ::sigaction(kAll[i], &g_saved[i], nullptr);
  g_active = false;
  g_caught = 0;
  g_discarding = 0;
}

// Ends the process by the signal itself, so the parent sees that cause. Buffers are flushed first
// because such a death skips stdio's cleanup. Should raise return, the exit status says the same:
// SIGTERM, 15, gives 143.
void host_die_by_signal(int signal_number) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

int host_become_owner(const char* dos_dir, std::string* user) {
  user->clear();
  if (::geteuid() != 0) return 0;
  std::string mapped;
  if (int err = host_path(dos_dir, &mapped)) return err;
  struct stat st;
  // A directory that does not exist has no owner to become: the process stays root, and user stays
  // empty.
  if (::stat(mapped.empty() ? "." : mapped.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  if (st.st_uid == 0) return 0;
  // The account's own group, as a login would give it; the directory's
  // group when the account has no entry.
  gid_t gid = st.st_gid;
  *user = std::to_string(st.st_uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    gid = found->pw_gid;
    *user = found->pw_name;
  }
  // Groups go first, since after setuid the process lacks the privilege to change them.
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(st.st_uid) != 0) return errno;
  return 0;
}
