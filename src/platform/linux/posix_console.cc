// The host's console bytes, environment and locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <unistd.h>

#include "platform/linux/posix_host.h"

const char* PosixHost::getenv(const char* name) { return environment_ ? environment_(name) : std::getenv(name); }

void PosixHost::write_out(const char* bytes, size_t length) {
  // A closed output (a pager quit, `| head`) drops the rest; the run goes
  // on, and the console says so once at the end.
  std::fwrite(bytes, 1, length, stdout);
}

bool PosixHost::flush_out() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

HostError PosixHost::out_to_file(HostFile* file) {
  (void)flush_out();
  if (::dup2(fd_of(file->handle), STDOUT_FILENO) < 0) return HostError(HostOp::Redirect, errno);
  return {};
}

void PosixHost::write_err(const char* bytes, size_t length) {
  std::fwrite(bytes, 1, length, stderr);
  std::fflush(stderr);
}

std::string PosixHost::locale_codeset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr ? codeset : "";
}
