// Names and errors between the layer and the wide Windows calls.
#ifndef DRAVELOK_PLATFORM_WINDOWS_WIN_TEXT_H_
#define DRAVELOK_PLATFORM_WINDOWS_WIN_TEXT_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

/// The UTF-16 form of a code page 437 name.
std::wstring win_wide(const std::string& cp437);
/// The code page 437 form of a UTF-16 name; a character it lacks is "?".
std::string win_narrow(const std::wstring& wide);
/// The UTF-16 form of text that is UTF-8 when it is valid UTF-8 and code
/// page 437 otherwise (the console's bytes).
std::wstring win_console_text(const std::string& bytes);
/// The path the wide calls take for a host path: made absolute against the
/// current directory and prefixed "\\?\" ("\\?\UNC\" for a share), so that
/// no length limit applies. Device names (NUL, CON, "\\.\...") stay as the
/// system gives them.
std::wstring win_long_path(const std::string& path);
std::wstring win_long_path_wide(const std::wstring& path);
/// The layer's error for a Windows error code, naming no operation: the
/// host's operation that failed names itself (HostError::as).
HostError win_errno(uint32_t error);

#endif  // DRAVELOK_PLATFORM_WINDOWS_WIN_TEXT_H_
