/*
 * Makes a private board directory and runs the program on it within the fuzzing process. The
 * constructor creates the directory and sets a hook on the host that refuses names outside it;
 * put() lays out the input files, and run() then calls the program with the fixed clock and
 * returns its status.
 */
#include "sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "run/run.h"
#include "userfile/user_record.h"

Sandbox::Sandbox() {
  // A new directory of its own under the system's temporary directory,
  // by the standard library alone (mkdtemp is not everywhere).
  std::error_code failed;
  std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  if (failed) base = "/tmp";
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
    const std::filesystem::path made = base / ("dravelok-fuzz-" + std::to_string(random() % 1000000000));
    // create_directory gives false for a name that exists, so a directory another process owns is
    // never taken over; the loop draws another number.
    if (std::filesystem::create_directory(made, failed) && !failed) dir = made.string();
  }
  if (dir.empty()) std::abort();
  // Every file operation outside the board is refused, so that made-up
  // area paths cannot reach the rest of the machine.
  host.hook = [this](HostOp op, const char* name, uint64_t* length) {
    if (op == HostOp::Alloc) return *length > (64u << 20) ? 12 : 0;
    if (op == HostOp::Spawn) return 2;
    const std::string path = host.map_name(name);
    // The separator after the prefix matters: a sibling such as dir + "1" begins with dir too.
    const bool inside = path.rfind(dir, 0) == 0 && path.size() > dir.size() &&
                        (path[dir.size()] == '/' || path[dir.size()] == '\\');
    if (!inside || path.find("..") != std::string::npos) return 13;
    return 0;
  };
  host.no_sync = true;
  host.fixed_now = 1797422400;  // 2026-12-16 12:00 UTC
  host.fixed_utc_offset = 0;
  host.utf8 = 0;
  host.out = &console;
}

Sandbox::~Sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void Sandbox::put(const std::string& name, const uint8_t* bytes, size_t size) {
  // Targets may have removed the whole board directory, so it is made again here along with
  // subdirectories such as A.
  const std::string path = dir + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(bytes, 1, size, f);
  std::fclose(f);
}

std::vector<uint8_t> Sandbox::sample_users(uint16_t count, uint16_t pointer_step) {
  std::vector<uint8_t> bytes;
  for (uint16_t i = 0; i < count; ++i) {
    std::vector<uint8_t> r(240, 0);
    std::memcpy(r.data(), "User", 4);
    // The length code counts units of 20 bytes: 12 * 20 = 240, the size of r.
    r[kLengthCodeOffset] = 12;
    put_u16(r.data() + kLastreadPtrOffset, static_cast<uint16_t>(i * pointer_step));
    put_u16(r.data() + kTimesOffset, i == 0 ? 50 : 1);
    put_u16(r.data() + kPrivOffset, i == 0 ? 10 : 2);
    put_u16(r.data() + kLastCallDateOffset, i == 0 ? 0x5B90 : 0x2021);  // 2025 and 1996
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}

int Sandbox::run(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"dravelok"};
  for (const auto& a : args) argv.push_back(a.c_str());
  // A target keeps one sandbox for all its inputs, so the text would otherwise pile up.
  console.clear();
  return ::run(host, static_cast<int>(argv.size()), argv.data());
}
