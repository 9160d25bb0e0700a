/*
 * Formats text in at most two passes, and compares strings through a caller's case mapping.
 */
#include "platform/text.h"

#include <cstdio>

std::string format_text(const char* format, va_list args) {
  char local[512];
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs this copy.
  va_copy(again, args);
  const int n = std::vsnprintf(local, sizeof local, format, args);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof local) {
    out.assign(local, static_cast<size_t>(n));
  } else if (n >= 0) {
    // One byte more for the terminator: 512 characters take 513 bytes, then shrink back.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

bool equal_blind(const std::string& a, const std::string& b, char (*upper)(char)) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}
