# Cross-building for 64-bit ARM (arm64) on a Debian machine of another architecture, with
# Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64 development packages installed
# beside the machine's own through multiarch (scripts/install-deps arm64): the system root stays
# /, and the arm64 libraries and their CMake and pkg-config files are in /usr/lib/aarch64-linux-gnu.
# `make build-arm64` configures a build folder of its own with this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# binutils' strip of the target architecture, for `cmake --install --strip` and cpack.
set(CMAKE_STRIP /usr/bin/aarch64-linux-gnu-strip CACHE FILEPATH "strip for arm64")

# Libraries and CMake packages are looked for in the arm64 folders of multiarch (through
# CMAKE_LIBRARY_ARCHITECTURE), pkg-config's files only there and in the shared folder. Programs
# (python3, gzip) are the machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# What the build runs of its own programs (gen_docs, the unit tests' discovery) runs under
# user-mode emulation; the arm64 dynamic loader and libraries are where multiarch puts them.
find_program(OSTREL_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_QEMU_AARCH64})

# The architecture of the Debian packages that cpack makes of this build (cmake/Package.cmake).
set(OSTREL_DEB_ARCHITECTURE arm64)
