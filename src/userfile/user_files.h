// Names of the files of the user directory. A board kept in lower case
// (user.bbs) stays so: the files a run creates take the spelling of the
// USER.BBS it found.
#ifndef DRAVELOK_USERFILE_USER_FILES_H_
#define DRAVELOK_USERFILE_USER_FILES_H_

#include <string>

#include "platform/host/host.h"

/// How a board spells the names of its user directory.
struct FileSpelling {
  bool lower[8] = {};      // per character of "USER.BBS": written in lower case
  bool all_lower = false;  // the board writes no capital at all
};

/// `name` ("USER.TMP", "DRAVELOK.JNL", ...) spelled the way the board
/// spells its USER.BBS; as written with a default spelling.
std::string spelled_like_board(const FileSpelling& spelling, const char* name);

/// Learns that spelling from the user directory `dos_dir`; the default
/// when no USER.BBS is found.
FileSpelling learn_file_spelling(Host& host, const char* dos_dir);

#endif  // DRAVELOK_USERFILE_USER_FILES_H_
