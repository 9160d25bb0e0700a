// A scratch board for the fuzz targets: a fixed clock, console output
// thrown away, and no file opened outside the board's directory, whatever
// names the input makes up.
#ifndef DRAVELOK_FUZZ_SANDBOX_H_
#define DRAVELOK_FUZZ_SANDBOX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

struct Sandbox {
  Sandbox();
  ~Sandbox();
  /// Empties the board directory and writes `name` with `bytes` into it.
  void put(const std::string& name, const uint8_t* bytes, size_t size);
  /// Runs the program on the board (drive X:) with these arguments.
  int run(const std::vector<std::string>& args);

  std::string dir;
  std::string console;
  HostSeam seam;
};

#endif  // DRAVELOK_FUZZ_SANDBOX_H_
