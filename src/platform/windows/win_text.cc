#include "platform/windows/win_text.h"

#include <windows.h>

#include <cerrno>

#include "platform/cp437.h"

namespace {

std::wstring from_utf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::wstring win_wide(const std::string& cp437) {
  // Control characters have no place in a name: they pass as themselves
  // (the system refuses them) rather than as code page 437's glyphs.
  std::wstring out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
    } else {
      out += from_utf8(cp437_glyph(b));
    }
  }
  return out;
}

std::string win_narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  std::string out;
  if (utf8_to_cp437(utf8, &out)) return out;
  // Character by character: those code page 437 lacks become "?".
  out.clear();
  for (wchar_t w : wide) {
    char buffer[8];
    const int k = WideCharToMultiByte(CP_UTF8, 0, &w, 1, buffer, sizeof buffer, nullptr, nullptr);
    std::string piece;
    out += k > 0 && utf8_to_cp437(std::string(buffer, static_cast<size_t>(k)), &piece) ? piece : "?";
  }
  return out;
}

std::wstring win_console_text(const std::string& bytes) {
  return is_utf8(bytes) ? from_utf8(bytes) : from_utf8(cp437_to_utf8(bytes));
}

std::wstring win_long_path_wide(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  const std::wstring asked = path.empty() ? std::wstring(L".") : path;
  DWORD n = GetFullPathNameW(asked.c_str(), 0, nullptr, nullptr);
  if (n == 0) return asked;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(asked.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return asked;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return full;  // a device
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring win_long_path(const std::string& path) { return win_long_path_wide(win_wide(path)); }

HostError win_errno(uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS: return EIO;  // a failure that gave no reason
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EIO;
  }
}
