#include "board/exit_code.h"

namespace {

// From the gravest down: what leaves files for the sysop to look at, then
// what kept the run from doing anything, then what only the lastread
// files show.
constexpr ExitCode kGravestFirst[] = {
    ExitCode::RenameFailed,     ExitCode::WrongLength,        ExitCode::ArchiveFailed,
    ExitCode::NewFileFailed,    ExitCode::UserFileUnreadable, ExitCode::ChangedMeanwhile,
    ExitCode::NoMemoryOrFormat, ExitCode::Refused,            ExitCode::LastreadFailed,
    ExitCode::Usage,            ExitCode::Ok,
};

int rank(ExitCode code) {
  int i = 0;
  for (ExitCode c : kGravestFirst) {
    if (c == code) return i;
    ++i;
  }
  return i;
}

}  // namespace

ExitCode graver(ExitCode a, ExitCode b) { return rank(a) <= rank(b) ? a : b; }
