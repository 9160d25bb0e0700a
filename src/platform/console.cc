#include "platform/console.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/text.h"

namespace {

// The mark: 0x7F (which the program's own text never holds) and then
// either 1 + the control character (0x21 for 0x7F itself) or a byte of
// typed text that must pass unconverted (0x80-0xFF).
constexpr unsigned char kMark = 0x7F;

bool g_translate = false;
// The name a standard error line begins with.
const char* g_program = "dravelok";
// The last byte the console wrote, so that a line for standard error
// never continues one of standard output's.
char g_last = '\n';
bool g_cut_told = false;

void emit(const char* bytes, size_t length) {
  if (length == 0) return;
  g_last = bytes[length - 1];
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->console_sink != nullptr) {
    seam->console_sink->append(bytes, length);
  } else {
    // A closed output (a pager quit, `| head`) drops the rest; the run
    // goes on and says so once at the end.
    std::fwrite(bytes, 1, length, stdout);
  }
}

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
std::string translate(const char* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kMark) {
      const auto n = i + 1 < length ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      if (n >= 0x01 && n <= 0x21) {
        out += g_translate ? cp437_glyph(static_cast<uint8_t>(n == 0x21 ? 0x7F : n - 1)) : "?";
        ++i;
      } else if (n >= 0x80) {
        out.push_back(static_cast<char>(n));
        ++i;
      } else {
        out += "?";  // a mark cut in half by a field's width
      }
    } else if (c >= 0x80 && g_translate) {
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

void console_set_program(const char* name) { g_program = name; }

bool console_is_utf8() { return g_translate; }

void console_begin() {
  g_last = '\n';
  g_cut_told = false;
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->console_utf8 >= 0) {
    g_translate = seam->console_utf8 == 1;
    return;
  }
  // Nothing set at all (cron, env -i): every current Linux terminal and
  // log viewer speaks UTF-8. A locale set explicitly is taken at its word.
  bool any_set = false;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = host_getenv(name);
    any_set = any_set || (value != nullptr && value[0] != '\0');
  }
  if (!any_set) {
    g_translate = true;
    return;
  }
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  g_translate = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  if (!g_translate) {
    // A UTF-8 locale that is named but not installed (usual over ssh)
    // leaves the C locale; the terminal still speaks UTF-8.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = host_getenv(name);
      if (value == nullptr || value[0] == '\0') continue;
      std::string upper;
      for (const char* p = value; *p != '\0'; ++p) upper += ascii_upper(*p);
      g_translate = upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
      break;
    }
  }
}

namespace {

// Whether bytes can go out as they are: nothing marked, nothing to convert.
bool passes_unchanged(const char* bytes, size_t length) {
  if (g_translate) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kMark || (c >= 0x80 && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

void console_write(const char* bytes, size_t length) {
  if (passes_unchanged(bytes, length)) {
    emit(bytes, length);
    return;
  }
  const std::string out = translate(bytes, length);
  emit(out.data(), out.size());
}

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

void console_reason(const char* dos_name, const std::string& reason) {
  std::string path;
  if (host_path(dos_name, &path)) path = host_map_name(dos_name);
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about assigning
  // a literal to a std::string once that is inlined here.
  std::string note = shown_typed_text(path.empty() ? "." : path.c_str());
  note += ": ";
  note += shown_typed_text(reason.c_str());
  console_note(note);
}

void console_reason(const char* dos_name, HostError err) { console_reason(dos_name, std::string(err.words())); }

void console_note(const std::string& marked) {
  console_flush();
  std::string out = std::string(g_program) + ": " + translate(marked.data(), marked.size()) + "\n";
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->error_sink != nullptr) {
    seam->error_sink->append(out);
    return;
  }
  if (seam != nullptr && seam->console_sink != nullptr) return;
  // Where both streams reach one terminal or file, the line starts on a
  // line of its own.
  if (g_last != '\n' && host_outputs_shared()) out.insert(out.begin(), '\n');
  g_last = '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  console_write(text.data(), text.size());
}

void console_flush() {
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->console_sink != nullptr) return;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  if (g_cut_told) return;
  g_cut_told = true;
  const std::string out = std::string(g_program) + ": standard output: cut off, the rest of it was dropped\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}
