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
# The target's libraries are the cross compiler's own, those its loader
# belongs to: a system that also holds the target's C library (multiarch,
# as for the package's dependency scan) must not lend the loader its copy
# through /etc/ld.so.cache, a different build that it does not work with.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELOK_QEMU} -L /usr/s390x-linux-gnu -E LD_LIBRARY_PATH=/usr/s390x-linux-gnu/lib)
