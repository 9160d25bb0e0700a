// The host layer's process side: the board lock, the signals a run must
// survive or answer, the board's account and the print spooler.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/signal_flag.h"
#include "platform/linux/posix_host.h"

extern char** environ;

namespace {

// The byte every run locks, on Linux and on Windows alike, so that a run
// of either system excludes the other's on a shared directory.
constexpr off_t kLockByte = 0;

// A write lock on the lock byte, or a test for one (F_GETLK).
struct flock lock_byte(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kLockByte;
  l.l_len = 1;
  return l;
}

}  // namespace

// A lock file rather than a lock on the directory itself: any account that
// may open a directory may lock it, while only the board's writers may
// open its lock file for writing. The lock is a classic record lock, so
// that a second run is told which process holds the board.
HostError PosixHost::lock_dir(const char* dos_dir, DirLock* lock) {
  std::string dir = dos_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && dir.back() != ':') dir += '/';
  const std::string name = dir + kLockFileName;
  Target t;
  if (HostError err = target(name.c_str(), &t)) return err.as(HostOp::Lock);
  // Close-on-exec: a spooler started later must not keep the board locked.
  const int fd = ::openat(t.dirfd, t.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const HostError err(HostOp::Lock, errno);
    // A link, or a file of another account that the run may not open:
    // someone else's lock file, not a board that cannot be locked.
    struct stat there;
    if (err.code == ELOOP || ((err.code == EACCES || err.code == EPERM) &&
                              ::fstatat(t.dirfd, t.path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                              there.st_uid != ::geteuid())) {
      return host_error_untrusted().as(HostOp::Lock);
    }
    return err;
  }
  struct stat st;
  HostError err;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || st.st_nlink != 1) {
    // A second name would let the run open the locked file as another of
    // the board's (an area's lastread file, say), and the close of that
    // would end a classic record lock at once.
    err = host_error_untrusted();
  }
  struct flock l = lock_byte(F_WRLCK);
  while (!err && ::fcntl(fd, F_SETLK, &l) != 0) {
    if (errno == EINTR) continue;
    err = errno == EAGAIN || errno == EACCES ? HostError(EWOULDBLOCK) : HostError(errno);
  }
  // The lock holds for the file that was opened: the name must still be it.
  struct stat named;
  if (!err && (::fstatat(t.dirfd, t.path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
               named.st_ino != st.st_ino)) {
    err = host_error_changed();
  }
  if (err) {
    ::close(fd);
    return err.as(HostOp::Lock);
  }
  lock->handle = HostHandle(fd);
  lock->host = this;
  return {};
}

void PosixHost::unlock(DirLock* lock) {
  if (lock->handle.valid()) ::close(fd_of(lock->handle));
  lock->handle = HostHandle();
  lock->host = nullptr;
}

int PosixHost::lock_holder(const char* dos_dir) {
  std::string dir = dos_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && dir.back() != ':') dir += '/';
  const std::string name = dir + kLockFileName;
  Target t;
  if (target(name.c_str(), &t)) return 0;
  // A test for a write lock needs the file open for reading alone; the
  // holder's process is known for classic record locks only (others
  // report -1).
  const int fd = ::openat(t.dirfd, t.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock l = lock_byte(F_WRLCK);
  const int got = ::fcntl(fd, F_GETLK, &l);
  ::close(fd);
  return got == 0 && l.l_type != F_UNLCK && l.l_pid > 0 ? static_cast<int>(l.l_pid) : 0;
}

HostError PosixHost::may_create_in(const char* dos_dir) {
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::Access);
  if (::faccessat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return HostError(HostOp::Access, errno);
  }
  return {};
}

bool PosixHost::written_by_process_alone(const FileId& id) {
  return id.uid == static_cast<uint32_t>(::geteuid()) && (id.mode & 022) == 0;
}

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kIgnored[] = {SIGXFSZ, SIGPIPE};
constexpr int kAll[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE};

extern "C" void note_signal(int signal_number) { signal_flag_note(signal_number); }

}  // namespace

void PosixHost::signals_begin() {
  signal_flag_reset();
  for (int i = 0; i < 5; ++i) ::sigaction(kAll[i], nullptr, &saved_[i]);
  signals_active_ = true;
  struct sigaction catcher {};
  catcher.sa_handler = note_signal;
  catcher.sa_flags = SA_RESTART;
  sigemptyset(&catcher.sa_mask);
  for (int i = 0; i < 3; ++i) {
    // nohup and a shell's "&" ask for these to be ignored: they stay so.
    if (saved_[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kCaught[i], &catcher, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnored) ::sigaction(sig, &ignore, nullptr);
}

int PosixHost::signal_caught() { return signal_flag_caught(); }

void PosixHost::signals_discard() { signal_flag_discard(); }

int PosixHost::signal_let_pass() { return signal_flag_let_pass(); }

void PosixHost::signals_end() {
  if (!signals_active_) return;
  for (int i = 0; i < 5; ++i) ::sigaction(kAll[i], &saved_[i], nullptr);
  signals_active_ = false;
  signal_flag_clear();
}

void PosixHost::die_by_signal(int signal_number) {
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

bool PosixHost::is_root() { return ::geteuid() == 0; }

void PosixHost::ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

bool PosixHost::outputs_shared() {
  struct stat out;
  struct stat err;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  if (S_ISCHR(out.st_mode) && S_ISCHR(err.st_mode)) return out.st_rdev == err.st_rdev;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

HostError PosixHost::dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) {
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::Stat);
  struct stat st;
  if (::fstatat(t.dirfd, t.path.empty() ? "." : t.path.c_str(), &st, 0) != 0) return HostError(HostOp::Stat, errno);
  *uid = static_cast<uint32_t>(st.st_uid);
  *gid = static_cast<uint32_t>(st.st_gid);
  return {};
}

namespace {

// The account's name and primary group, where it has an entry.
bool account_entry(uint32_t uid, std::string* name, gid_t* gid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return false;
  }
  *name = found->pw_name;
  *gid = found->pw_gid;
  return true;
}

}  // namespace

std::string PosixHost::account_name(uint32_t uid) {
  std::string name;
  gid_t gid = 0;
  return account_entry(uid, &name, &gid) ? name : std::to_string(uid);
}

HostError PosixHost::become(uint32_t uid, uint32_t fallback_gid, std::string* user) {
  // The account's own group, as a login would give it.
  gid_t gid = static_cast<gid_t>(fallback_gid);
  if (!account_entry(uid, user, &gid)) {
    *user = std::to_string(uid);
    // Without an entry the group is only its files' group, which a chown
    // of the uid alone leaves root's: root's group is no account's to take.
    if (gid == 0) return HostError(HostOp::Owner, EPERM);
  }
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0) {
    return HostError(HostOp::Owner, errno);
  }
  // What root opened or read on the way would let the account reach past
  // what it may: every directory is walked to again with its rights.
  trust_forget_dirs();
  forget_names();
  return {};
}

HostError PosixHost::spawn_spooler(HostHandle* pipe, int* pid) {
  *pipe = HostHandle();
  *pid = -1;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return HostError(HostOp::Spawn, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  char arg0[] = "lp";
  char arg1[] = "-s";
  char arg2[] = "-o";
  char arg3[] = "raw";
  char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
  pid_t child = -1;
  const int err = ::posix_spawnp(&child, "lp", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (err != 0) {
    ::close(pipe_fds[1]);
    return HostError(HostOp::Spawn, err);
  }
  // A spooler that dies early must not take the run down with it.
  ::signal(SIGPIPE, SIG_IGN);
  *pipe = HostHandle(pipe_fds[1]);
  *pid = static_cast<int>(child);
  return {};
}

HostError PosixHost::write_fd(HostHandle pipe, const void* buffer, size_t length) {
  return write_all(fd_of(pipe), buffer, length, -1);
}

int PosixHost::finish_spooler(HostHandle pipe, int pid) {
  if (pipe.valid()) ::close(fd_of(pipe));
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(static_cast<pid_t>(pid), &status, 0)) < 0 && errno == EINTR) {
  }
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
