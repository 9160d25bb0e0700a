// Names as Linux keeps them: a board copied from a DOS disk often arrives
// in lower case (user.bbs, msg/general/), while the board's own files and
// AREA.DAT spell its names in capitals. A name that does not exist as
// written is looked up one component at a time, case-blind.
#include <cerrno>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <vector>

#include "platform/host_seam.h"
#include "platform/text.h"

namespace {

// Entries of each directory read so far in this run: each is read once.
// The host's own cache, emptied by host_forget_names at the start of a run.
std::map<std::string, std::vector<std::string>> g_listings;

const std::vector<std::string>& listing(const std::string& dir) {
  auto found = g_listings.find(dir);
  if (found != g_listings.end()) return found->second;
  std::vector<std::string>& names = g_listings[dir];
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (const struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

bool same_blind(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The directory that `out` (a resolved prefix ending in "/", or empty)
// names, as opendir takes it.
std::string directory_of(const std::string& out) {
  if (out.empty()) return ".";
  return out == "/" ? out : out.substr(0, out.size() - 1);
}

// Appends one component to the resolved prefix `out`: as written when it
// exists, else its unique case-blind match. False (with *err) when there
// is none, or when two match (ENOTUNIQ).
bool append_component(const std::string& part, std::string* out, HostError* err) {
  if (part.empty() || part == "." || part == ".." || exists(*out + part)) {
    *out += part;
    return true;
  }
  std::string entry;
  *err = host_find_entry(directory_of(*out), part, &entry);
  if (*err) return false;
  *out += entry;
  return true;
}

}  // namespace

std::string host_map_name(const char* dos_name) {
  std::string out;
  const char* rest = dos_name;
  const char c = dos_name[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && dos_name[1] == ':') {
    char var[] = "DRAVELOK_DRIVE_X";
    var[sizeof var - 2] = ascii_upper(c);
    const char* root = host_getenv(var);
    if (root != nullptr && root[0] != '\0') {
      out = root;
      out += '/';
    }
    rest = dos_name + 2;
  }
  out += rest;
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

HostError host_path(const char* dos_name, std::string* path) { return host_resolve(host_map_name(dos_name), path); }

HostError host_find_entry(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  int matches = 0;
  for (const std::string& entry : listing(dir)) {
    if (!same_blind(entry, name)) continue;
    *found = entry;
    ++matches;
  }
  if (matches > 1) {
    found->clear();
    return ENOTUNIQ;
  }
  return matches == 1 ? HostError() : HostError(ENOENT);
}

HostError host_resolve(const std::string& path, std::string* resolved) {
  *resolved = path;
  if (path.empty() || exists(path)) return {};
  std::string out = path[0] == '/' ? "/" : "";
  size_t at = out.size();
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    HostError err;
    if (!append_component(path.substr(at, end - at), &out, &err)) {
      if (err.code == ENOTUNIQ) return err;
      // Nothing of that name: the rest stays as written (a file to be
      // created, or one that is missing).
      *resolved = out + path.substr(at);
      return {};
    }
    if (end != path.size()) out += '/';
    at = end + 1;
  }
  *resolved = out;
  return {};
}

void host_forget_names() { g_listings.clear(); }
