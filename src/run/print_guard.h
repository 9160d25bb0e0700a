// The listing never replaces a file of the board: a slip in the /P name
// (USER.BBS for LIST.TXT) would otherwise cut the user file to a page.
#ifndef DRAVELOK_RUN_PRINT_GUARD_H_
#define DRAVELOK_RUN_PRINT_GUARD_H_

#include <string>

#include "board/options.h"
#include "platform/host/host.h"

class RunEvents;

/// Whether the print file of `settings` (not a printer) is a file of the
/// board: the user directory's files and journal, AREA.DAT, or any area's
/// lastread file, by name (case-blind, whether or not it exists) or, when
/// it exists, by identity. *which receives the board file's absolute path.
bool print_file_is_board_file(Host& host, const RunSettings& settings, std::string* which);

/// A command line otherwise accepted whose /P names a file of the board is
/// refused as a whole, by the run and by dravelok-show's --limits alike:
/// told to `events` (print_file_refused), and settings->refused set.
void refuse_board_file_as_listing(RunEvents& events, Host& host, RunSettings* settings);

#endif  // DRAVELOK_RUN_PRINT_GUARD_H_
