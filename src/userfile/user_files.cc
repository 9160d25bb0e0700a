#include "userfile/user_files.h"

#include <cstring>

#include "platform/host.h"
#include "run/options.h"

namespace {

// For each character of "USER.BBS": whether the board writes it in lower case.
bool g_lower[8] = {};
bool g_all_lower = false;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

std::string user_file(const char* name) {
  std::string spelled = name;
  const bool like_user_bbs = spelled.size() == 8 && spelled.compare(0, 5, "USER.") == 0;
  for (size_t i = 0; i < spelled.size(); ++i) {
    if (like_user_bbs ? g_lower[i] : g_all_lower) spelled[i] = lower(spelled[i]);
  }
  return std::string(run_settings.user_dir) + spelled;
}

void learn_user_file_spelling() {
  std::memset(g_lower, 0, sizeof g_lower);
  g_all_lower = false;
  std::string dir;
  std::string found;
  if (host_path(run_settings.user_dir, &dir) != 0) return;
  if (host_find_entry(dir.empty() ? "." : dir, "USER.BBS", &found) != 0 || found.size() != 8) return;
  bool any_upper = false;
  for (size_t i = 0; i < 8; ++i) {
    g_lower[i] = found[i] >= 'a' && found[i] <= 'z';
    any_upper = any_upper || (found[i] >= 'A' && found[i] <= 'Z');
  }
  g_all_lower = !any_upper;
}
