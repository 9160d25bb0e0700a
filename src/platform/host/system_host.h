// The host of the system the program is built for: what the programs'
// mains, the tests and the fuzz targets make (SystemHost), with the same
// constructor on every system (a test's own environment, or none).
#ifndef DRAVELOK_PLATFORM_HOST_SYSTEM_HOST_H_
#define DRAVELOK_PLATFORM_HOST_SYSTEM_HOST_H_

#ifdef _WIN32
#include "platform/windows/win_host.h"
using SystemHost = WinHost;
#else
#include "platform/linux/posix_host.h"
using SystemHost = PosixHost;
#endif

#endif  // DRAVELOK_PLATFORM_HOST_SYSTEM_HOST_H_
