/*
 * Finds out how the directory spells USER.BBS and gives other file names the same look. An
 * eight-character name starting with USER. follows it character by character, so a found User.Bbs
 * turns USER.TMP into User.Tmp. Other names go to lower case only when the found name has no
 * capital.
 */
#include "userfile/user_files.h"

#include "platform/host/host.h"

namespace {

constexpr char kUserBbs[] = "USER.BBS";
constexpr size_t kUserBbsChars = sizeof kUserBbs - 1;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

std::string spelled_like_board(const FileSpelling& spelling, const char* name) {
  std::string spelled = name;
  const bool like_user_bbs = spelled.size() == kUserBbsChars && spelled.compare(0, 5, "USER.") == 0;
  for (size_t i = 0; i < spelled.size(); ++i) {
    if (like_user_bbs ? spelling.lower[i] : spelling.all_lower) spelled[i] = lower(spelled[i]);
  }
  return spelled;
}

FileSpelling learn_file_spelling(Host& host, const char* dos_dir) {
  FileSpelling spelling;
  std::string found;
  // The length check keeps found[i] within bounds below.
  if (host.find_in_dir(dos_dir, kUserBbs, &found) || found.size() != kUserBbsChars) return spelling;
  bool any_upper = false;
  for (size_t i = 0; i < kUserBbsChars; ++i) {
    spelling.lower[i] = found[i] >= 'a' && found[i] <= 'z';
    any_upper = any_upper || (found[i] >= 'A' && found[i] <= 'Z');
  }
  spelling.all_lower = !any_upper;
  return spelling;
}
