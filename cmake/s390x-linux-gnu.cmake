# Builds for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu) and
# runs what was built under qemu-user, with the target's libraries from
# /usr/s390x-linux-gnu: no binfmt_misc registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
# A full path: the process tests start the programs with execve, which
# does not search PATH.
find_program(DRAVELOK_QEMU qemu-s390x-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELOK_QEMU} -L /usr/s390x-linux-gnu)
