# Builds for 32-bit ARM Linux (Debian's armhf: ARMv7, hard float; a
# Raspberry Pi 2, 3 or Zero 2 with a 32-bit system) with Debian's cross
# compiler (g++-arm-linux-gnueabihf) and runs what was built under
# qemu-user, through the target's loader and libraries in
# /usr/arm-linux-gnueabihf: no binfmt_misc registration is needed. The
# 64-bit file offsets and time that such a system needs asked for are set
# by CMakeLists.txt for every Linux build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armhf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# A full path: the process tests start the programs with execve, which
# does not search PATH. The loader is started by name, as for aarch64 (see
# aarch64-linux-gnu.cmake), so that a multiarch libc6:armhf is not lent
# to it and "/" stays the machine's.
find_program(DRAVELOK_QEMU qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELOK_QEMU} /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3
    --library-path /usr/arm-linux-gnueabihf/lib)
