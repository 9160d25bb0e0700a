// The files of a board: those a listing must never replace, and those a
// night changes or needs, for backups.
#ifndef DRAVELOK_RUN_BOARD_FILES_H_
#define DRAVELOK_RUN_BOARD_FILES_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "board/options.h"
#include "lastread/area_walk.h"
#include "platform/host/host.h"

/// As DOS names: `user_files` of the user directory, AREA.DAT and every
/// lastread file AREA.DAT names (whatever the limits), in that order.
std::vector<std::string> board_file_names(Host& host, const RunSettings& settings,
                                          std::initializer_list<const char*> user_files);

/// The path a backup knows a board file by: a DOS name as an absolute,
/// normal host path (drive letters mapped, names found case-blind), made
/// absolute against `current_dir` (Host::current_dir()).
std::string board_file_path(Host& host, const std::string& dos_name, const std::string& current_dir);

/// USER.BBS, USER.BAK and USER.RMV of the user directory, AREA.DAT and
/// every lastread file AREA.DAT names, in that order and each once, as
/// absolute host paths (drive letters mapped, names found case-blind)
/// into *found; those that are not there as regular files, as their DOS
/// names, into *missing. An area on two boards (areas_on_two_boards) goes
/// into *two_boards: a run would refuse the board, and a backup of it
/// would take the wrong file.
void board_files(Host& host, const RunSettings& settings, std::vector<std::string>* found,
                 std::vector<std::string>* missing, std::vector<AreaOnTwoBoards>* two_boards);

/// One file of board_files that is there: the DOS name a run reaches it
/// by (through the run's anchors) and the path board_files gives for it.
struct BoardFile {
  std::string name;
  std::string path;
  bool own = false;  // one of the user files or AREA.DAT, not a lastread file
};
/// board_files, each file found with the name it is reached by.
void board_file_list(Host& host, const RunSettings& settings, std::vector<BoardFile>* found,
                     std::vector<std::string>* missing, std::vector<AreaOnTwoBoards>* two_boards);

#endif  // DRAVELOK_RUN_BOARD_FILES_H_
