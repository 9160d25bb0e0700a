// What the Windows host's files share: handles as the layer's ints carry
// them, a file's identity, opens relative to a directory's handle. Not for
// use outside the Windows host.
#ifndef DRAVELOK_PLATFORM_WINDOWS_WIN_HANDLES_H_
#define DRAVELOK_PLATFORM_WINDOWS_WIN_HANDLES_H_

#include <windows.h>
#include <winternl.h>

#include <string>

#include "platform/host/host.h"

/// Every file is opened sharing reading, writing and deletion with others:
/// a run renames and removes files it still has open (the rotation moves
/// USER.BBS while the scan's handle lives), which Linux allows and Windows
/// allows only under FILE_SHARE_DELETE.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// A HANDLE as the layer's HostHandle carries it, and back.
inline HANDLE handle_of(HostHandle h) { return reinterpret_cast<HANDLE>(h.raw()); }
inline HostHandle host_handle_of(HANDLE h) { return HostHandle(reinterpret_cast<intptr_t>(h)); }

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

/// The identity of an open file, its type and permission bits in Linux's
/// numbering (see FileId).
HostError fill_id(HANDLE h, FileId* id);
/// The directory part of a host path ("" for the current one).
std::string parent_of(const std::string& path);
/// Opens `name` relative to the directory open as `dir`, as openat does:
/// the name is looked up in that very directory, wherever it is now.
HostError open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                        HANDLE* out);
/// The system's own form of a long path ("\\?\C:\..." as "\??\C:\..."),
/// which a rename by handle takes.
std::wstring nt_path(const std::wstring& path);

#endif  // DRAVELOK_PLATFORM_WINDOWS_WIN_HANDLES_H_
