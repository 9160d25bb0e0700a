// Files by name and directories on Windows.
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

// ---- Files by name ------------------------------------------------------------

HostError WinHost::remove(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Remove);
  // The name itself goes (a link as a link); a directory is refused, as
  // unlink refuses one.
  void* h = nullptr;
  if (HostError err = open_name(t, DELETE | FILE_READ_ATTRIBUTES, &h)) return err.as(HostOp::Remove);
  BY_HANDLE_FILE_INFORMATION info;
  HostError err;
  if (!GetFileInformationByHandle(h, &info)) {
    err = win_errno(GetLastError()).as(HostOp::Remove);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    err = HostError(HostOp::Remove, EISDIR);
  } else {
    // The name goes at once where the system can (POSIX semantics, as
    // Linux has it); elsewhere when the last handle on the file closes.
    FILE_DISPOSITION_INFO_EX posix{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    FILE_DISPOSITION_INFO classic{TRUE};
    // FileDispositionInfoEx, which the compiler's headers name only for
    // Windows 10 1607 on.
    constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    if (!SetFileInformationByHandle(h, kDispositionEx, &posix, sizeof posix) &&
        !SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic)) {
      err = win_errno(GetLastError()).as(HostOp::Remove);
    }
  }
  CloseHandle(h);
  return err;
}

namespace {

// Renames the file open as `h` to `name` (relative to `root` when that is
// set, else a full path in the system's form). `posix`: the flags of the
// newer call, which replaces a file that is still open (POSIX semantics,
// Windows 10 from 1709 on NTFS); false when the system lacks it.
HostError rename_handle(HANDLE h, HANDLE root, const std::wstring& name, bool replacing, bool posix, bool* lacking) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // FileRenameInformationEx takes flags where the older call takes a
  // boolean: replace if exists (1), POSIX semantics (2).
  info->Flags = posix ? (replacing ? 1u : 0u) | 2u : 0u;
  if (!posix) info->ReplaceIfExists = replacing ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  // The native call, whose classes are FileRenameInformation (10) and
  // FileRenameInformationEx (65): not every system's
  // SetFileInformationByHandle passes a root directory on.
  IO_STATUS_BLOCK io{};
  const auto kind = static_cast<FILE_INFORMATION_CLASS>(posix ? 65 : 10);
  const NTSTATUS status = NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()), kind);
  constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
  constexpr NTSTATUS kInvalidClass = static_cast<NTSTATUS>(0xC0000003L);
  constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
  constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
  *lacking = posix && (status == kNotImplemented || status == kInvalidClass || status == kNotSupported ||
                       status == kInvalidParameter);
  if (status < 0) return win_errno(RtlNtStatusToDosError(status));
  return {};
}

}  // namespace

HostError WinHost::move(const char* from_dos_name, const char* to_dos_name, bool replacing) {
  Target from, to;
  if (HostError err = target(from_dos_name, &from)) return err.as(HostOp::Rename);
  if (HostError err = target(to_dos_name, &to)) return err.as(HostOp::Rename);
  if (to.anchor != nullptr && to.rest.empty()) return HostError(HostOp::Rename, EISDIR);
  // The file renamed through a handle of its own, to a name relative to the
  // anchor when it has one; *lacking when the system has no such rename.
  const auto by_handle = [&](bool posix, bool* lacking) -> HostError {
    void* h = nullptr;
    if (HostError err = open_name(from, DELETE | SYNCHRONIZE, &h)) return err.as(HostOp::Rename);
    const HostError err = rename_handle(h, to.anchor != nullptr ? handle_of(to.anchor->handle) : nullptr,
                                        to.anchor != nullptr ? to.rest : nt_path(to.path), replacing, posix, lacking);
    CloseHandle(h);
    return err;
  };
  if (replacing) {
    // Linux replaces a file that is open; Windows does so only under POSIX
    // semantics, which the newer call asks for. Without it, the older ways
    // below refuse a target that is open (EACCES).
    bool lacking = false;
    const HostError err = by_handle(true, &lacking);
    if (!lacking) return err.as(HostOp::Rename);
  }
  if (from.anchor == nullptr && to.anchor == nullptr) {
    // Write-through: the call returns once the move is on the disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(from.path.c_str(), to.path.c_str(), flags)) {
      return win_errno(GetLastError()).as(HostOp::Rename);
    }
    return {};
  }
  // In an anchored directory the file is renamed through its own handle,
  // opened relative to the anchor, and the new name is given relative to
  // the anchor too: neither goes through the path again. Such a rename
  // never copies (another volume fails, EXDEV), so there is nothing for
  // write-through to wait for; NTFS logs the change in its journal.
  bool lacking = false;
  return by_handle(false, &lacking).as(HostOp::Rename);
}

// NTFS journals its metadata: a directory's entries are durable once the
// change is logged, and renames are written through (see move). Nothing
// is left to flush, so this only checks that the directory is there.
HostError WinHost::sync_dir(const char* dos_dir) {
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::SyncDir);
  if (t.anchor != nullptr && t.rest.empty()) return {};
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError()).as(HostOp::SyncDir);
  return (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostError() : HostError(HostOp::SyncDir, ENOTDIR);
}

bool WinHost::is_dir(const char* dos_name) {
  Target t;
  if (target(dos_name, &t)) return false;
  if (t.anchor != nullptr) {
    if (t.rest.empty()) return true;
    HANDLE h = nullptr;
    if (open_relative(handle_of(t.anchor->handle), t.rest, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, &h)) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool dir = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    return dir;
  }
  const DWORD found = GetFileAttributesW(t.path.c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Open to its owner, the system and the administrators alone, as 0700 is
// on Linux, whatever the folder above hands down; what is made in it
// inherits that. Where the system cannot say so, the parent's list holds.
HostError WinHost::make_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::MakeDir);
  PSECURITY_DESCRIPTOR own_only = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                           SDDL_REVISION_1, &own_only, nullptr)) {
    attributes.lpSecurityDescriptor = own_only;
  }
  const BOOL made = CreateDirectoryW(t.path.c_str(), &attributes);
  const DWORD error = GetLastError();
  if (own_only != nullptr) LocalFree(own_only);
  if (!made) return win_errno(error).as(HostOp::MakeDir);
  return {};
}

HostError WinHost::remove_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Remove);
  // A junction or link to a folder would go as a link; it is refused
  // instead, so that what it names is never touched.
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError()).as(HostOp::Remove);
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return HostError(HostOp::Remove, ENOTDIR);
  }
  if (!RemoveDirectoryW(t.path.c_str())) return win_errno(GetLastError()).as(HostOp::Remove);
  return {};
}

HostError WinHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  names->clear();
  Target t;
  if (HostError err = target(dos_dir, &t)) return err.as(HostOp::List);
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError()).as(HostOp::List);
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return HostError(HostOp::List, ELOOP);
  if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0) return HostError(HostOp::List, ENOTDIR);
  std::wstring pattern = t.path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? HostError() : win_errno(error).as(HostOp::List);
  }
  HostError err;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names->push_back(win_narrow(name));
  } while (FindNextFileW(h, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) err = win_errno(GetLastError()).as(HostOp::List);
  FindClose(h);
  return err;
}

bool WinHost::parent_is_dir(const char* dos_name) {
  const std::string parent = parent_of(map_name(dos_name));
  const DWORD found = GetFileAttributesW(win_long_path(parent.empty() ? "." : parent).c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HostError WinHost::dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) {
  // No numbered owners here; the run never asks, since it never runs as root.
  *uid = 0;
  *gid = 0;
  return is_dir(dos_dir) ? HostError() : HostError(HostOp::Stat, ENOENT);
}
