// The error numbers the layer speaks. Its HostError carries errno values;
// a C library that lacks one of those the program itself needs (Windows'
// has neither of these) gets Linux's number for it.
#ifndef DRAVELOK_PLATFORM_HOST_ERROR_NUMBERS_H_
#define DRAVELOK_PLATFORM_HOST_ERROR_NUMBERS_H_

#include <cerrno>

#ifndef ENOTUNIQ
#define ENOTUNIQ 76
#endif
#ifndef ESTALE
#define ESTALE 116
#endif

#endif  // DRAVELOK_PLATFORM_HOST_ERROR_NUMBERS_H_
