# Builds for a Raspberry Pi 1 or Zero (ARMv6) on Debian's armel (ARMv5T
# and later, soft float) with Debian's cross compiler
# (g++-arm-linux-gnueabi). What was built runs under qemu-user as an
# ARM1176, the Pi 1's processor, through the target's loader and libraries
# in /usr/arm-linux-gnueabi (see aarch64-linux-gnu.cmake for why by name).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armel)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# For the ARM1176 itself, with the armel ABI (soft float, the system's
# libraries as they are): the flag a signal handler sets must be a
# lock-free atomic, which ARMv5T has no instruction for and ARMv6 has
# (LDREX/STREX). A Pi 1 or Zero runs it; an ARMv5 machine does not.
set(CMAKE_C_FLAGS_INIT "-mcpu=arm1176jzf-s")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm1176jzf-s")
find_program(DRAVELOK_QEMU qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELOK_QEMU} -cpu arm1176 /usr/arm-linux-gnueabi/lib/ld-linux.so.3
    --library-path /usr/arm-linux-gnueabi/lib)
