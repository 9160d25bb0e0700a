// The host of the system the program is built for: what the programs'
// mains, the tests and the fuzz targets make (SystemHost), with the same
// constructor on every system (a test's own environment, or none).
#ifndef DRAVELOK_PLATFORM_SYSTEM_HOST_H_
#define DRAVELOK_PLATFORM_SYSTEM_HOST_H_

#ifdef _WIN32
#include "platform/win_host.h"
using SystemHost = WinHost;
#else
#include "platform/posix_host.h"
using SystemHost = PosixHost;
#endif

#endif  // DRAVELOK_PLATFORM_SYSTEM_HOST_H_
