# Builds for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# runs what was built under qemu-user, through the target's loader and libraries in
# /usr/aarch64-linux-gnu: no binfmt_misc registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# A full path: the process tests start the programs with execve, which
# does not search PATH.
find_program(DRAVELOK_QEMU qemu-aarch64-static REQUIRED)
# The target's libraries are the cross compiler's own, those its loader
# belongs to: a system that also holds the target's C library (multiarch,
# as for the package's dependency scan) must not lend the loader its copy
# through /etc/ld.so.cache, a different build that it does not work with.
# The loader is started by name rather than found through qemu's -L: that
# option redirects every absolute path that exists under its prefix, "/"
# among them, so a run as root that walks its paths from "/" would walk
# the cross compiler's tree instead of the machine's.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELOK_QEMU} /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1
    --library-path /usr/aarch64-linux-gnu/lib)
