// The lastread pass on arbitrary AREA.DAT bytes (and so arbitrary area
// paths), over a fixed user file with archived users. The first byte
// chooses test mode and /L.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/lastread_types.h"
#include "sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox box;
  static const std::vector<uint8_t> users = Sandbox::sample_users(6, 7);
  const uint8_t mode = size > 0 ? data[0] : 0;
  std::filesystem::remove_all(box.dir);
  box.put("USER.BBS", users.data(), users.size());
  box.put("AREA.DAT", size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  const std::vector<uint8_t> slots(64, 0x5A);
  // Every type's file for the two area paths the seeds name, so that each
  // type's reset finds a file to write whichever path an input gives it.
  for (const LastreadType& type : kLastreadTypes) {
    for (const char* area : {"A", "A\\GENERAL"}) {
      std::string name = lastread_file_name(area, type.code);
      std::replace(name.begin(), name.end(), '\\', '/');
      box.put(name, slots.data(), slots.size());
    }
  }
  std::vector<std::string> args = {"X:", "/30"};
  if (mode & 1) args.push_back("/T");
  if (mode & 2) args.push_back("/L");
  const int code = box.run(args);
  if (code != 0 && code != 8 && code != 9) std::abort();
  return 0;
}
