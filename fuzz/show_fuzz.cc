// dravelok-show's reader on arbitrary user files and archives: it checks,
// lists in every format, and never reads past what it checked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "report/show.h"
#include "sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox box;
  // The first byte chooses the file's name and the format; the rest is the
  // file. An archive takes its record size from the user file beside it.
  const uint8_t mode = size > 0 ? data[0] : 0;
  const uint8_t* bytes = size > 0 ? data + 1 : data;
  const size_t length = size > 0 ? size - 1 : 0;
  const bool archive = mode & 1;
  box.put(archive ? "USER.RMV" : "USER.BBS", bytes, length);
  if (archive) box.put("USER.BBS", bytes, length < 240 ? length : 240);
  const std::string path = box.dir + (archive ? "/USER.RMV" : "/USER.BBS");
  const ShowFormat format = (mode & 6) == 0 ? ShowFormat::Table : (mode & 6) == 2 ? ShowFormat::Csv : ShowFormat::Json;
  Console console(box.host, "dravelok-show");
  ShowFile file;
  std::string why;
  if (inspect_user_file(box.host, path, 0, &file, &why)) {
    if (file.count * uint64_t{file.record_size} != length) std::abort();
    std::string out;
    const bool ok = show_users(console, file, format, (mode & 8) ? "a" : "", true, true,
                               [&](const std::string& s) { out += s; }, &why);
    if (!ok) std::abort();  // a checked file reads whole
  }
  return 0;
}
