// The command line: arbitrary argument vectors, split at NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/testing/fault_host.h"
#include "platform/host/system_host.h"
#include "board/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"dravelok"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string output;
  SystemHost system;
  FaultHost host(system);
  host.utf8 = 0;
  host.out = &output;
  RunSettings s;
  parse_options(host, static_cast<int>(argv.size()), argv.data(), &s);
  // The directories and the print file stay within their room, end in a
  // backslash when set, and no limit is ever stored at or below zero.
  const size_t room = kMaxArgumentChars;
  if (s.user_dir.size() > room + 1 || s.area_dir.size() > room + 1 || s.print_file.size() > room) {
    std::abort();
  }
  // An option holding a path or joined options is never taken.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = !a.empty() && (a[0] == '/' || a[0] == '-');
    const bool print = a.size() > 1 && (a[1] == 'P' || a[1] == 'p');
    if (option && !print && a.find_first_of("/\\", 1) != std::string::npos && !s.refused) std::abort();
  }
  if (!s.user_dir.empty() && s.user_dir.back() != '\\') std::abort();
  for (const std::optional<int16_t>& limit : s.level_days) {
    if (limit && *limit <= 0) std::abort();
  }
  if (s.one_timer_days && *s.one_timer_days <= 0) std::abort();
  return 0;
}
