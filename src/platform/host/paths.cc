// What every host builds on its own operations: host paths made absolute
// and normal, and the rules its names share with the other hosts.
#include <cerrno>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/name_rules.h"
#include "platform/text.h"

namespace {

// Whether host paths are Windows' own (drive letters and backslashes).
#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

// The root an absolute host path begins with: "/" on Linux; a drive and
// its backslash, two backslashes (a share, or the long-path prefix) or one
// on Windows; "" for a relative path.
std::string root_of(const std::string& path) {
  if (!kWindowsPaths) return !path.empty() && path[0] == '/' ? "/" : "";
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "\\\\";
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return path.substr(0, 2) + "\\";
  if (!path.empty() && path[0] == '\\') return "\\";
  return "";
}

std::string against(const std::string& current_dir, const std::string& path) {
  return !root_of(path).empty() ? path : current_dir + path;
}

}  // namespace

bool host_path_absolute(const std::string& path) { return !root_of(path).empty(); }

bool host_windows_paths() { return kWindowsPaths; }

size_t host_last_separator(const std::string& path) {
  return kWindowsPaths ? path.find_last_of("\\/") : path.find_last_of('/');
}

std::string host_absolute_path(Host& host, const char* dos_name, const std::string& current_dir) {
  std::string path;
  if (host.path(dos_name, &path)) path = host.map_name(dos_name);
  return against(current_dir, path);
}

std::string host_absolute_path_as_written(Host& host, const char* dos_name, const std::string& current_dir) {
  return against(current_dir, host.map_name(dos_name));
}

std::string host_absolute_path(Host& host, const char* dos_name) {
  return host_absolute_path(host, dos_name, host.current_dir());
}

std::string host_normal_path(const std::string& absolute) {
  const std::string root = root_of(absolute);
  if (root.empty()) return absolute;  // no current directory to be had
  const char separator = root == "/" ? '/' : '\\';
  const bool both = separator == '\\';  // Windows takes "/" for "\\" too
  std::vector<std::string> parts;
  size_t at = root.size();
  while (at <= absolute.size()) {
    size_t end = both ? absolute.find_first_of("\\/", at) : absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string host_map_slashed_name(Host& host, const char* dos_name) {
  return host_map_drive(host, dos_name, DriveStyle::Slashes);
}

const char* host_manual_pointer() {
  return kWindowsPaths ? "manual\\dravelok.1.html, beside dravelok.exe" : "man dravelok";
}

// ---- What the hosts' own names share ----------------------------------------

namespace {

bool separates(char c, DriveStyle style) { return c == '/' || (style == DriveStyle::Windows && c == '\\'); }

}  // namespace

std::string host_map_drive(Host& host, const char* dos_name, DriveStyle style) {
  const bool windows = style == DriveStyle::Windows;
  std::string out;
  const char* rest = dos_name;
  const char c = dos_name[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && dos_name[1] == ':') {
    char var[] = "DRAVELOK_DRIVE_X";
    var[sizeof var - 2] = ascii_upper(c);
    const char* root = host.getenv(var);
    if (root != nullptr && root[0] != '\0') {
      out = root;
      if (!windows) {
        out += '/';
      } else if (!separates(out.back(), style)) {
        out += '\\';
      }
      rest = dos_name + 2;
      while (windows && separates(*rest, style)) ++rest;
    } else if (!windows) {
      // A drive that is not pointed anywhere means the current directory's.
      rest = dos_name + 2;
    }
  }
  out += rest;
  const char from = windows ? '/' : '\\';
  const char to = windows ? '\\' : '/';
  for (char& ch : out) {
    if (ch == from) ch = to;
  }
  return out;
}

const DirAnchor* host_anchor_of(const std::vector<const DirAnchor*>& anchors, const std::string& mapped,
                                DriveStyle style, std::string* rest) {
  const bool windows = style == DriveStyle::Windows;
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
    const std::string& prefix = (*it)->mapped;
    if (mapped.size() < prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size() && same; ++i) {
      same = mapped[i] == prefix[i] ||
             (windows && (ascii_upper(mapped[i]) == ascii_upper(prefix[i]) ||
                          (separates(mapped[i], style) && separates(prefix[i], style))));
    }
    if (!same) continue;
    *rest = mapped.substr(prefix.size());
    if (windows && !prefix.empty() && !separates(prefix.back(), style) && prefix.back() != ':' && !rest->empty()) {
      // "MSG\GENERAL2" is not in "MSG\GENERAL"; "MSG\GENERAL\X" is.
      if (!separates((*rest)[0], style)) continue;
      rest->erase(0, 1);
    }
    if (rest->find_first_of(windows ? "\\/:" : "/") != std::string::npos || *rest == "." || *rest == "..") continue;
    return *it;
  }
  return nullptr;
}

HostError host_resolve_case_blind(const std::string& path, const CaseBlindLookup& look, std::string* resolved) {
  *resolved = path;
  if (path.empty() || look.exists(path)) return {};
  std::string done = path[0] == '/' ? "/" : "";
  size_t at = done.size();
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == ".." || look.exists(done + part)) {
      done += part;
    } else {
      // The directory `done` (ending in "/", or empty) names, as listed.
      const std::string dir = done.empty() ? "." : done == "/" ? done : done.substr(0, done.size() - 1);
      std::string entry;
      if (HostError err = look.find_entry(dir, part, &entry)) {
        if (err.code == ENOTUNIQ) return err;
        // Nothing of that name: the rest stays as written (a file to be
        // created, or one that is missing).
        *resolved = done + path.substr(at);
        return {};
      }
      done += entry;
    }
    if (end != path.size()) done += '/';
    at = end + 1;
  }
  *resolved = done;
  return {};
}
