// The program's identity, printed by the banner and by several messages.
#ifndef DRAVELOK_BOARD_IDENTITY_H_
#define DRAVELOK_BOARD_IDENTITY_H_

constexpr const char* program_name = "DRAVELOK";
constexpr int version_major = 1;
constexpr int version_minor = 2;
constexpr char version_suffix = 'b';
constexpr const char* program_title = "ORLENTA VESK User-SORT and Archive utility, OS/2+DOS";
constexpr const char* host_package_name = "ORLENTA VESK";

#endif  // DRAVELOK_BOARD_IDENTITY_H_
