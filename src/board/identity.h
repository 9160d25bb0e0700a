// The program's identity, printed by the banner and by several messages.
#ifndef DRAVELOK_BOARD_IDENTITY_H_
#define DRAVELOK_BOARD_IDENTITY_H_

#include "board/version.h"

constexpr const char* program_name = "DRAVELOK";
constexpr int version_major = DRAVELOK_VERSION_MAJOR;
constexpr int version_minor = DRAVELOK_VERSION_MINOR;
constexpr char version_suffix = DRAVELOK_VERSION_SUFFIX;
// The same version as one string, for the GNU-style --version lines.
constexpr const char* version_text = DRAVELOK_VERSION;
constexpr const char* program_title = "ORLENTA VESK User-SORT and Archive utility, OS/2+DOS";
constexpr const char* host_package_name = "ORLENTA VESK";

#endif  // DRAVELOK_BOARD_IDENTITY_H_
