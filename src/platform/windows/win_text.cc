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

namespace {

// Each errno the layer gives, with the Windows errors that mean it (the
// slots past those left 0). Any other error is EIO, and so is a failure
// that gave no reason (ERROR_SUCCESS).
struct Meaning {
  int code;
  uint32_t errors[6];
};
constexpr Meaning kMeanings[] = {
    {ENOENT, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
              ERROR_NO_MORE_FILES}},
    {ENOTDIR, {ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ERROR_DIRECTORY}},
    {EACCES, {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD}},
    {EROFS, {ERROR_WRITE_PROTECT}},
    {EEXIST, {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS}},
    {EBUSY, {ERROR_SHARING_VIOLATION}},
    {EWOULDBLOCK, {ERROR_LOCK_VIOLATION}},
    {ENOSPC, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}},
    {ENOMEM, {ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}},
    {ENAMETOOLONG, {ERROR_FILENAME_EXCED_RANGE}},
    {EXDEV, {ERROR_NOT_SAME_DEVICE}},
    {ENOTEMPTY, {ERROR_DIR_NOT_EMPTY}},
    {EPIPE, {ERROR_BROKEN_PIPE, ERROR_NO_DATA}},
    {EINVAL, {ERROR_INVALID_PARAMETER, ERROR_INVALID_FUNCTION}},
    {ELOOP, {ERROR_CANT_RESOLVE_FILENAME}},
    {ENOTSUP, {ERROR_NOT_SUPPORTED}},
    {EMFILE, {ERROR_TOO_MANY_OPEN_FILES}},
};

}  // namespace

HostError win_errno(uint32_t error) {
  if (error == ERROR_SUCCESS) return EIO;
  for (const Meaning& m : kMeanings) {
    for (const uint32_t e : m.errors) {
      if (e == error) return m.code;
    }
  }
  return EIO;
}
