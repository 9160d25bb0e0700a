#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/text.h"

namespace {

// The mark: 0x7F (which the program's own text never holds) and then
// either 1 + the control character (0x21 for 0x7F itself) or a byte of
// typed text that must pass unconverted (0x80-0xFF).
constexpr unsigned char kMark = 0x7F;

void append_marked(std::string* out, unsigned char c, bool typed) {
  if (c < 0x20 || c == 0x7F) {
    out->push_back(static_cast<char>(kMark));
    out->push_back(static_cast<char>(c == 0x7F ? 0x21 : c + 1));
  } else if (c >= 0x80 && typed) {
    out->push_back(static_cast<char>(kMark));
    out->push_back(static_cast<char>(c));
  } else {
    out->push_back(static_cast<char>(c));
  }
}

// The console form of program text with marked pieces.
std::string translate(const char* bytes, size_t length, bool utf8) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kMark) {
      const auto n = i + 1 < length ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      if (n >= 0x01 && n <= 0x21) {
        out += utf8 ? cp437_glyph(static_cast<uint8_t>(n == 0x21 ? 0x7F : n - 1)) : "?";
        ++i;
      } else if (n >= 0x80) {
        out.push_back(static_cast<char>(n));
        ++i;
      } else {
        out += "?";  // a mark cut in half by a field's width
      }
    } else if (c >= 0x80 && utf8) {
      out += cp437_glyph(c);
    } else if (c >= 0x80 && c <= 0x9F) {
      // Bytes a terminal of eight-bit controls takes for CSI, OSC and the
      // like: text from files never holds them raw.
      out += "?";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

Console::Console(Host& host, const char* program) : host_(host), program_(program) {
  const int hint = host.console_utf8();
  if (hint >= 0) {
    utf8_ = hint == 1;
    return;
  }
  // Nothing set at all (cron, env -i): every current Linux terminal and
  // log viewer speaks UTF-8. A locale set explicitly is taken at its word.
  bool any_set = false;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = host.getenv(name);
    any_set = any_set || (value != nullptr && value[0] != '\0');
  }
  if (!any_set) {
    utf8_ = true;
    return;
  }
  const std::string codeset = host.locale_codeset();
  utf8_ = codeset == "UTF-8" || codeset == "utf8";
  if (!utf8_) {
    // A UTF-8 locale that is named but not installed (usual over ssh)
    // leaves the C locale; the terminal still speaks UTF-8.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = host.getenv(name);
      if (value == nullptr || value[0] == '\0') continue;
      std::string upper;
      for (const char* p = value; *p != '\0'; ++p) upper += ascii_upper(*p);
      utf8_ = upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
      break;
    }
  }
}

void Console::emit(const char* bytes, size_t length) {
  if (length == 0) return;
  last_ = bytes[length - 1];
  host_.write_out(bytes, length);
}

namespace {

// Whether bytes can go out as they are: nothing marked, nothing to convert.
bool passes_unchanged(const char* bytes, size_t length, bool utf8) {
  if (utf8) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kMark || (c >= 0x80 && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

void Console::write(const char* bytes, size_t length) {
  if (passes_unchanged(bytes, length, utf8_)) {
    emit(bytes, length);
    return;
  }
  const std::string out = translate(bytes, length, utf8_);
  emit(out.data(), out.size());
}

void Console::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write(text.data(), text.size());
}

void Console::flush() {
  if (host_.flush_out() || cut_told_) return;
  cut_told_ = true;
  const std::string out = program_ + ": standard output: cut off, the rest of it was dropped\n";
  host_.write_err(out.data(), out.size());
}

void Console::note(const std::string& marked) {
  flush();
  std::string out = program_ + ": " + translate(marked.data(), marked.size(), utf8_) + "\n";
  // Where both streams reach one terminal or file, the line starts on a
  // line of its own.
  if (last_ != '\n' && host_.outputs_shared()) out.insert(out.begin(), '\n');
  last_ = '\n';
  host_.write_err(out.data(), out.size());
}

void Console::reason(const char* dos_name, const std::string& why) {
  // The path that was tried, whole: a name relative to a directory the
  // reader of a log cannot see tells him nothing.
  const std::string path = host_normal_path(host_absolute_path(host_, dos_name));
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about assigning
  // a literal to a std::string once that is inlined here.
  std::string line = shown_typed_text(path.empty() ? "." : path.c_str());
  line += ": ";
  line += shown_typed_text(why.c_str());
  note(line);
}

void Console::reason(const char* dos_name, HostError err) { reason(dos_name, std::string(err.words())); }

std::string shown_file_text(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) append_marked(&out, static_cast<unsigned char>(*p), false);
  return out;
}

std::string shown_file_field(const char* text, size_t width) {
  std::string out;
  size_t n = 0;
  for (const char* p = text; *p != '\0' && n < width; ++p, ++n) {
    append_marked(&out, static_cast<unsigned char>(*p), false);
  }
  out.append(width - n, ' ');
  return out;
}

std::string shown_typed_text(const char* text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    uint32_t code = 0;
    const size_t n = utf8_character(p, &code);
    if (n == 0 || (code >= 0x80 && code <= 0x9F)) {
      // Not text a terminal shows as typed, or a control of its own.
      out += '?';
      p += n == 0 ? 1 : n;
      continue;
    }
    for (size_t i = 0; i < n; ++i) append_marked(&out, p[i], true);
    p += n;
  }
  return out;
}

