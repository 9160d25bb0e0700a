// Names of the files of the user directory. A board kept in lower case
// (user.bbs) stays so: the files a run creates take the spelling of the
// USER.BBS it found.
#ifndef DRAVELOK_USERFILE_USER_FILES_H_
#define DRAVELOK_USERFILE_USER_FILES_H_

#include <string>

/// The DOS name of one of the user directory's files ("USER.TMP",
/// "DRAVELOK.JNL", ...): the user directory followed by the name, spelled
/// the way the board spells its USER.BBS.
std::string user_file(const char* name);

/// Learns that spelling from the user directory; until then, and when no
/// USER.BBS is found, names are used as written.
void learn_user_file_spelling();

#endif  // DRAVELOK_USERFILE_USER_FILES_H_
