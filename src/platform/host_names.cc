// Names as Linux keeps them: a board copied from a DOS disk often arrives
// in lower case (user.bbs, msg/general/), while the board's own files and
// AREA.DAT spell its names in capitals. A name that does not exist as
// written is looked up one component at a time, case-blind.
#include <cerrno>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <vector>

#include "platform/host.h"
#include "platform/text.h"

namespace {

// Entries of each directory read so far in this run: each is read once.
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

}  // namespace

int host_find_entry(const std::string& dir, const std::string& name, std::string* found) {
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
  return matches == 1 ? 0 : ENOENT;
}

int host_resolve(const std::string& path, std::string* resolved) {
  *resolved = path;
  if (path.empty() || exists(path)) return 0;
  std::string out;
  size_t at = 0;
  if (path[0] == '/') {
    out = "/";
    at = 1;
  }
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    const bool last = end == path.size();
    if (!part.empty() && part != "." && part != "..") {
      const std::string as_written = out + part;
      if (!exists(as_written)) {
        std::string entry;
        const int err = host_find_entry(out.empty() ? "." : (out == "/" ? "/" : out.substr(0, out.size() - 1)), part,
                                        &entry);
        if (err == ENOTUNIQ) return err;
        if (err == 0) {
          out += entry;
        } else {
          // Nothing of that name: the rest stays as written (a file to be
          // created, or one that is missing).
          *resolved = out + path.substr(at);
          return 0;
        }
      } else {
        out = as_written;
      }
    } else {
      out += part;
    }
    if (!last) out += '/';
    at = end + 1;
  }
  *resolved = out;
  return 0;
}

void host_forget_names() { g_listings.clear(); }
