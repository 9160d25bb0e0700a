// The scan, sort and rewrite on arbitrary USER.BBS bytes. The first byte
// chooses the criteria and the mode, the rest is the user file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox box;
  const uint8_t mode = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  const size_t file_size = size > 0 ? size - 1 : 0;
  std::filesystem::remove_all(box.dir);
  box.put("USER.BBS", file, file_size);
  std::vector<std::string> args = {"X:", "/D10N", "/D20T", "/D1A", "/5", "/P" "X:L.TXT"};
  if (mode & 1) args.push_back("/T");
  if (mode & 2) args.push_back("/A");
  if (mode & 4) args.push_back("/K*");
  if (mode & 8) args.push_back("/L");
  const int code = box.run(args);
  switch (code) {
    case 0: case 3: case 4: case 5: case 6: case 7: case 8: case 9: break;
    default: std::abort();
  }
  // Nobody may be lost: the user file in force and the archive hold as
  // many whole records as the input had, when the run went through.
  if (code == 0 && !(mode & 1)) {
    std::error_code ec;
    const auto kept = std::filesystem::file_size(box.dir + "/USER.BBS", ec);
    const auto gone = std::filesystem::exists(box.dir + "/USER.RMV") ? std::filesystem::file_size(box.dir + "/USER.RMV") : 0;
    const uint32_t size_code = file_size > 161 ? file[161] : 0;
    const uint64_t record = size_code == 0 ? 180 : 20u * size_code;
    if ((kept + gone) / record != file_size / record) std::abort();
  }
  return 0;
}
