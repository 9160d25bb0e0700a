/*
 * Each override looks first at the field a test may have set and goes to the wrapped host only
 * when it is unset, so a test can set or clear a field between calls and the next call follows.
 * `out` decides for the flush, the redirection and unclaimed error text too.
 */
#include "platform/testing/fixed_host.h"

FixedHost::FixedHost(Host& inner) : ForwardingHost(inner) {}

// ---- Console ------------------------------------------------------------------

void FixedHost::write_out(const char* bytes, size_t length) {
  if (out != nullptr) {
    out->append(bytes, length);
  } else {
    inner_.write_out(bytes, length);
  }
}

bool FixedHost::flush_out() { return out != nullptr || inner_.flush_out(); }

// Output kept for the test stays kept; otherwise it goes where asked.
HostError FixedHost::out_to_file(HostFile* file) { return out != nullptr ? HostError() : inner_.out_to_file(file); }

void FixedHost::write_err(const char* bytes, size_t length) {
  if (errors != nullptr) {
    errors->append(bytes, length);
  } else if (out == nullptr) {
    inner_.write_err(bytes, length);
  }
}

bool FixedHost::outputs_shared() { return out == nullptr && errors == nullptr && inner_.outputs_shared(); }
int FixedHost::console_utf8() { return utf8 >= 0 ? utf8 : inner_.console_utf8(); }

// ---- Clock --------------------------------------------------------------------

int64_t FixedHost::now() { return fixed_now ? *fixed_now : inner_.now(); }
int32_t FixedHost::utc_offset(int64_t when) { return fixed_utc_offset ? *fixed_utc_offset : inner_.utc_offset(when); }
const ClockSetting& FixedHost::clock_setting() {
  // A test's own fixed clock is not the variable's.
  static const ClockSetting running;
  // A reference is returned, so the default-made setting must outlive the call and is static.
  return fixed_now ? running : inner_.clock_setting();
}
