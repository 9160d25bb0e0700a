// Names on Windows: DOS names as the wide calls take them, and the
// directories anchored for a run.
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/host/name_rules.h"
#include "platform/text.h"
#include "platform/windows/win_handles.h"
#include "platform/windows/win_host.h"
#include "platform/windows/win_text.h"

// ---- Names ------------------------------------------------------------------

std::string WinHost::map_name(const char* dos_name) {
  // The names stand as DOS wrote them; a drive may be pointed elsewhere
  // (DRAVELOK_DRIVE_X), as tests do with a temporary directory.
  return host_map_drive(*this, dos_name, DriveStyle::Windows);
}

HostError WinHost::path(const char* dos_name, std::string* path) {
  *path = map_name(dos_name);
  return {};
}

HostError WinHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  // A pattern would match other names; a name with a separator is no entry.
  if (name.empty() || name.find_first_of("*?\\/") != std::string::npos) {
    return HostError(HostOp::Resolve, ENOENT);
  }
  std::string where = dir.empty() || dir == "." ? std::string() : dir;
  if (!where.empty() && !is_separator(where.back()) && where.back() != ':') where += '\\';
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileExW(win_long_path(where + name).c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError()).as(HostOp::Resolve);
  FindClose(h);
  *found = win_narrow(data.cFileName);
  return {};
}

HostError WinHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  std::string dir;
  (void)path(dos_dir, &dir);
  return find_entry(dir, name, found);
}

std::string WinHost::current_dir() {
  std::wstring cwd(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n >= cwd.size()) {
    cwd.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  if (n == 0 || n >= cwd.size()) return {};
  cwd.resize(n);
  std::string out = win_narrow(cwd);
  if (!is_separator(out.back())) out += '\\';
  return out;
}

// The anchor of a mapped name and the rest after it: "" for the directory
// itself, or one entry of it; null when the name is not directly in an
// anchored directory. The prefix is compared case-blind, as the file
// system compares names.
const DirAnchor* WinHost::anchor_of(const std::string& mapped, std::string* rest) {
  return host_anchor_of(anchors_, mapped, DriveStyle::Windows, rest);
}

HostError WinHost::target(const char* dos_name, Target* t) {
  const std::string mapped = map_name(dos_name);
  std::string rest;
  t->anchor = anchor_of(mapped, &rest);
  t->rest = t->anchor != nullptr ? win_wide(rest) : std::wstring();
  t->path = win_long_path(mapped);
  return {};
}

HostError WinHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  std::string dir = map_name(dos_dir);
  // Opened once; every name directly in it is then opened relative to
  // this handle (NtCreateFile with the handle as its root, the openat of
  // Windows), never through the path again.
  const HANDLE h = CreateFileW(win_long_path(dir.empty() ? "." : dir).c_str(), FILE_LIST_DIRECTORY |
                               FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError()).as(HostOp::Open);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return HostError(HostOp::Open, ENOTDIR);
  }
  anchor->handle = host_handle_of(h);
  anchor->host = this;
  anchor->prefix = dos_dir;
  anchor->mapped = dir;
  anchors_.push_back(anchor);
  return {};
}

void WinHost::release_anchor(DirAnchor* anchor) {
  anchors_.erase(std::remove(anchors_.begin(), anchors_.end(), anchor), anchors_.end());
  if (anchor->handle.valid()) CloseHandle(handle_of(anchor->handle));
  anchor->handle = HostHandle();
  anchor->host = nullptr;
}
