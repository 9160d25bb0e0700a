// How a run ends, as the process's exit status tells a script.
#ifndef DRAVELOK_BOARD_EXIT_CODE_H_
#define DRAVELOK_BOARD_EXIT_CODE_H_

enum class ExitCode : int {
  Ok = 0,
  Usage = 1,             // no arguments, or a request for help: the usage text
  Refused = 2,           // nothing done: command line, lock, journal or request refused
  WrongLength = 3,       // the new user file has the wrong length; the old one in force
  RenameFailed = 4,      // a rename of the rotation failed
  UserFileUnreadable = 5,
  NewFileFailed = 6,     // USER.TMP cannot be created
  ArchiveFailed = 7,     // USER.RMV (or the journal) cannot be opened or written
  NoMemoryOrFormat = 8,  // no memory for the rewrite, or AREA.DAT of another format
  LastreadFailed = 9,    // the files are done, but some message areas were not updated
  ChangedMeanwhile = 10, // USER.BBS was written by another program during the run
};

/// How a step ended, and the signal that stopped it before the rotation
/// (0: none): a run stopped so ends by that signal, the old user file in
/// force. One value, so that no later step has to remember to look.
struct StepOutcome {
  StepOutcome() = default;
  StepOutcome(ExitCode c, int stopped_by = 0) : code(c), signal(stopped_by) {}  // NOLINT: an ExitCode is an outcome
  ExitCode code = ExitCode::Ok;
  int signal = 0;
};

/// The status the process ends with.
inline int exit_status(ExitCode code) { return static_cast<int>(code); }

/// Of two outcomes of one run (a recovery's and the run's own), the one a
/// sysop must hear of: a failure that left work undone before one that
/// only some message areas show, any failure before success.
ExitCode graver(ExitCode a, ExitCode b);

#endif  // DRAVELOK_BOARD_EXIT_CODE_H_
