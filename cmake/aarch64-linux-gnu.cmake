# Cross-building the headless program for 64-bit ARM Linux with Debian's cross compiler and the
# arm64 libpng and zlib of a multiarch install (scripts/install-deps.sh arm64):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUOR_HEADLESS_ONLY=ON
# The program is linked statically, so that it runs here under qemu-user on its own
# (qemu-aarch64 build/Quor31): the cross compiler's C library and the multiarch one beside it
# are different builds, and a program that loads both hangs at its first thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUOR_CROSS_PREFIX aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${QUOR_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUOR_CROSS_PREFIX}-g++)

# Debian's multiarch folders hold the arm64 libraries and their pkg-config files.
set(CMAKE_LIBRARY_ARCHITECTURE ${QUOR_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${QUOR_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUOR_CROSS_PREFIX}/pkgconfig:/usr/share/pkgconfig)

set(PNG_LIBRARY_RELEASE /usr/lib/${QUOR_CROSS_PREFIX}/libpng.a CACHE FILEPATH "")
set(ZLIB_LIBRARY_RELEASE /usr/lib/${QUOR_CROSS_PREFIX}/libz.a CACHE FILEPATH "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUOR_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(QUOR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOR_QEMU})
endif()
