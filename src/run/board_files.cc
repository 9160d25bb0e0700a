#include "run/board_files.h"

#include <algorithm>

#include "lastread/area_walk.h"

void board_files(Host& host, const RunSettings& settings, std::vector<std::string>* found,
                 std::vector<std::string>* missing) {
  std::vector<std::string> names;
  for (const char* name : {"USER.BBS", "USER.BAK", "USER.RMV"}) names.push_back(settings.user_dir + name);
  LastreadPlan plan;
  plan_lastread_pass(host, nullptr, settings, &plan);
  names.push_back(plan.area_dat);
  for (const LastreadArea& area : plan.areas) {
    if (!area.invalid) names.push_back(area.name);
  }
  const std::string current_dir = host.current_dir();
  for (const std::string& name : names) {
    FileId id;
    if (host.name_id(name.c_str(), &id) || !id.regular()) {
      if (std::find(missing->begin(), missing->end(), name) == missing->end()) missing->push_back(name);
      continue;
    }
    // Two areas may name one file; a backup takes it once.
    const std::string path = host_normal_path(host_absolute_path(host, name.c_str(), current_dir));
    if (std::find(found->begin(), found->end(), path) == found->end()) found->push_back(path);
  }
}
