// A scratch board for the fuzz targets: a fixed clock, console output
// thrown away, and no file opened outside the board's directory, whatever
// names the input makes up.
#ifndef DRAVELOK_FUZZ_SANDBOX_H_
#define DRAVELOK_FUZZ_SANDBOX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fault_host.h"
#include "platform/host/system_host.h"

struct Sandbox {
  Sandbox();
  ~Sandbox();
  /// Empties the board directory and writes `name` with `bytes` into it.
  void put(const std::string& name, const uint8_t* bytes, size_t size);
  /// A small user file of 240-byte records: a sysop, then one-time callers
  /// of 1996 with lastread pointers `pointer_step` apart.
  static std::vector<uint8_t> sample_users(uint16_t count, uint16_t pointer_step);
  /// Runs the program on the board (drive X:) with these arguments.
  int run(const std::vector<std::string>& args);

  std::string dir;
  std::string console;
  SystemHost system{[this](const char* name) -> const char* {
    return std::string_view(name) == "DRAVELOK_DRIVE_X" ? dir.c_str() : nullptr;
  }};
  FaultHost host{system};
};

#endif  // DRAVELOK_FUZZ_SANDBOX_H_
