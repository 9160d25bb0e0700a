// The files of a board that a night changes or needs, for backups.
#ifndef DRAVELOK_RUN_BOARD_FILES_H_
#define DRAVELOK_RUN_BOARD_FILES_H_

#include <string>
#include <vector>

#include "board/options.h"
#include "platform/host.h"

/// USER.BBS, USER.BAK and USER.RMV of the user directory, AREA.DAT and
/// every lastread file AREA.DAT names, in that order and each once, as
/// absolute host paths (drive letters mapped, names found case-blind)
/// into *found; those that are not there as regular files, as their DOS
/// names, into *missing.
void board_files(Host& host, const RunSettings& settings, std::vector<std::string>* found,
                 std::vector<std::string>* missing);

#endif  // DRAVELOK_RUN_BOARD_FILES_H_
