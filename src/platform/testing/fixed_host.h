// A host for tests that keeps what the program writes and holds its clock
// still, and hands everything else to the host it wraps. Not linked into the
// programs.
#ifndef DRAVELOK_PLATFORM_TESTING_FIXED_HOST_H_
#define DRAVELOK_PLATFORM_TESTING_FIXED_HOST_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/forwarding_host.h"

class FixedHost : public ForwardingHost {
 public:
  explicit FixedHost(Host& inner);

  std::optional<int64_t> fixed_now;
  std::optional<int32_t> fixed_utc_offset;
  /// -1 decides from the locale, 0 passes bytes, 1 writes UTF-8.
  int utf8 = -1;
  /// When set, standard output and standard error go here (standard error
  /// is dropped while `errors` is null and `out` is set).
  std::string* out = nullptr;
  std::string* errors = nullptr;

  void write_out(const char* bytes, size_t length) override;
  bool flush_out() override;
  HostError out_to_file(HostFile* file) override;
  void write_err(const char* bytes, size_t length) override;
  bool outputs_shared() override;
  int console_utf8() override;
  int64_t now() override;
  int32_t utc_offset(int64_t when) override;
  const ClockSetting& clock_setting() override;
};

#endif  // DRAVELOK_PLATFORM_TESTING_FIXED_HOST_H_
