# CMake toolchain for x86-64 Windows with the MinGW-w64 cross compiler (the
# POSIX-threads flavour: std::thread and std::mutex need it).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/BrioWindowsToolchain.cmake \
#         [-DBRIO_WINDOWS_PREFIX=~/.cache/brio-windows]
#
# BRIO_WINDOWS_PREFIX is the folder scripts/windows-toolchain.sh fills with Qt
# and the other libraries built for Windows; the environment variable of the
# same name works too. Libraries, headers and CMake packages are looked up
# only there and in the cross compiler's own folder, never among the host's,
# while programs (Qt's moc and rcc among them) come from the host.
# scripts/windows-toolchain.sh builds Qt itself with this file as well.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRIO_WINDOWS_TRIPLE x86_64-w64-mingw32)

if(NOT BRIO_WINDOWS_PREFIX)
  if(DEFINED ENV{BRIO_WINDOWS_PREFIX} AND NOT "$ENV{BRIO_WINDOWS_PREFIX}" STREQUAL "")
    set(BRIO_WINDOWS_PREFIX "$ENV{BRIO_WINDOWS_PREFIX}")
  else()
    set(BRIO_WINDOWS_PREFIX "$ENV{HOME}/.cache/brio-windows")
  endif()
endif()
# try_compile projects read this file again: they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRIO_WINDOWS_PREFIX)

set(CMAKE_C_COMPILER ${BRIO_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIO_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIO_WINDOWS_TRIPLE}-windres)
set(CMAKE_AR ${BRIO_WINDOWS_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRIO_WINDOWS_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH "${BRIO_WINDOWS_PREFIX}" /usr/${BRIO_WINDOWS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "${BRIO_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's tools (moc, rcc, uic) run on the build machine: the host's Qt of the
# same version provides them.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE brio_host_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(brio_host_multiarch)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${brio_host_multiarch}/cmake)
  else()
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT_HOST_PATH QT_HOST_PATH_CMAKE_DIR)
