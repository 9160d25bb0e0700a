/*
 * Names the files that make up a board and sorts them into those present as regular files and
 * those missing. board_file_names gives the DOS names in a fixed order, board_file_list resolves
 * and sorts them, and board_files keeps only the paths of what that found. Found and missing files
 * are appended to the caller's vectors, while *two_boards is replaced.
 */
#include "run/board_files.h"

#include <unordered_set>

#include "lastread/area_walk.h"

std::vector<std::string> board_file_names(Host& host, const RunSettings& settings,
                                          std::initializer_list<const char*> user_files) {
  std::vector<std::string> names;
  for (const char* name : user_files) names.push_back(settings.user_dir + name);
  const LastreadPlan plan = plan_lastread_pass(host, nullptr, settings);
  names.push_back(plan.area_dat);
  for (const LastreadArea& area : plan.areas) {
    if (!area.invalid) names.push_back(area.name);
  }
  return names;
}

std::string board_file_path(Host& host, const std::string& dos_name, const std::string& current_dir) {
  return host_normal_path(host_absolute_path(host, dos_name.c_str(), current_dir));
}

void board_files(Host& host, const RunSettings& settings, std::vector<std::string>* found,
                 std::vector<std::string>* missing, std::vector<AreaOnTwoBoards>* two_boards) {
  std::vector<BoardFile> files;
  board_file_list(host, settings, &files, missing, two_boards);
  for (BoardFile& file : files) found->push_back(std::move(file.path));
}

void board_file_list(Host& host, const RunSettings& settings, std::vector<BoardFile>* found,
                     std::vector<std::string>* missing, std::vector<AreaOnTwoBoards>* two_boards) {
  const LastreadPlan plan = plan_lastread_pass(host, nullptr, settings);
  *two_boards = areas_on_two_boards(plan);
  const std::string current_dir = host.current_dir();
  // Two areas may name one file; a backup takes it once. Boards have tens
  // of thousands of areas: the names seen are looked up, not searched.
  std::unordered_set<std::string> seen;
  const std::vector<std::string> names = board_file_names(host, settings, {"USER.BBS", "USER.BAK", "USER.RMV"});
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    FileId id;
    if (host.name_id(name.c_str(), &id) || !id.regular()) {
      // A missing file is remembered by its DOS name, having no resolved path, so a name that
      // several areas share is reported once.
      if (seen.insert(name).second) missing->push_back(name);
      continue;
    }
    const std::string path = board_file_path(host, name, current_dir);
    // Present files are compared by resolved path, so two DOS names for one path give one entry,
    // under the first name. Indexes 0 to 3 are the three user files passed above and then
    // AREA.DAT; a change to that list must change the 4 as well.
    if (seen.insert(path).second) found->push_back({name, path, i < 4});
  }
}
