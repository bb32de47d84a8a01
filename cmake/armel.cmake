# The board build: ARMv5TE (the ARM926EJ-S), soft float, with Debian's armel
# cross compiler and the libraries of build/armel-sysroot (made by
# scripts/setup). Programs and tests run on the host under qemu, which the
# build and ctest call on their own (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

get_filename_component(WS_ARMEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/armel-sysroot" ABSOLUTE)
if(NOT EXISTS "${WS_ARMEL_SYSROOT}/.packages")
  message(FATAL_ERROR "no armel sysroot at ${WS_ARMEL_SYSROOT}: run scripts/setup")
endif()

# 64-bit time_t and off_t: the recorder's dates run to 2049, past 2038.
# -Wno-psabi: GCC notes where argument passing differs from GCC before 7.1,
# which built nothing here.
set(ws_flags "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${ws_flags}")
set(CMAKE_CXX_FLAGS_INIT "${ws_flags}")
# The sysroot's libraries need each other at link time.
set(ws_rpath_link "-Wl,-rpath-link,${WS_ARMEL_SYSROOT}/lib/arm-linux-gnueabi:${WS_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ws_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ws_rpath_link}")

# Headers that differ by architecture (e.g. libjpeg's jconfig.h) sit in the
# sysroot's multiarch folder, which the cross compiler does not search.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${WS_ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${WS_ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")

set(CMAKE_FIND_ROOT_PATH "${WS_ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${WS_ARMEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${WS_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${WS_ARMEL_SYSROOT}/usr/share/pkgconfig")

# qemu as an ARM926 with the sysroot as its root for the loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L "${WS_ARMEL_SYSROOT}")
