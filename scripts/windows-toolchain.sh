#!/usr/bin/env bash
# The libraries of the Windows build, cross-compiled here for x86-64 Windows
# with MinGW-w64 (POSIX threads) into one folder:
#
#   scripts/windows-toolchain.sh [PREFIX] [STEP...]
#
# PREFIX defaults to ~/.cache/brio-windows. Without STEPs every step runs, in
# this order: zlib openssl curl libdeflate libzip sqlite json httplib gtest
# qtbase qtsvg. A finished step leaves a mark in PREFIX/.done and is not run
# again, so a second run with everything present returns at once; remove the
# mark (or the whole PREFIX) to build a step again.
#
# Sources are Debian 12's source packages (apt-get source, which needs deb-src
# entries for bookworm, bookworm-updates and bookworm-security), except Qt SVG,
# whose tarball is taken from BRIO_QTSVG_TARBALL (default
# ../shared/windows-sources/qtsvg-everywhere-src-6.4.2.tar.xz beside the
# checkout), and zlib,
# which is Debian's binary package libz-mingw-w64-dev. Qt's host tools (moc,
# rcc, uic) are the host's Qt 6.4.2 (qt6-base-dev, qt6-base-dev-tools).
#
# Each build runs at the lowest priority (nice, idle I/O class) with
# BRIO_WINDOWS_JOBS compilers (default 2); each step's output goes to
# PREFIX/.work/logs/STEP.log. Nothing here belongs in the repository.
# Qt takes most of the time: about an hour of two cores.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
all_steps=(zlib openssl curl libdeflate libzip sqlite json httplib gtest qtbase qtsvg)

usage() {
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

prefix="$HOME/.cache/brio-windows"
case "${1:-}" in
-h | --help) usage ;;
"") ;;
*)
  # A first argument that names a step is a step; a folder is named by a
  # path with a slash (or one that exists), so that a mistyped step builds
  # nothing anywhere.
  if [[ " ${all_steps[*]} " != *" $1 "* ]]; then
    if [[ "$1" == */* ]] || [ -d "$1" ]; then
      prefix="$1"
      shift
    else
      echo "windows-toolchain: $1 is neither a step nor a folder (give a folder as ./$1)" >&2
      usage
    fi
  fi ;;
esac
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for step in "${steps[@]}"; do
  [[ " ${all_steps[*]} " == *" $step "* ]] || { echo "windows-toolchain: unknown step $step" >&2; usage; }
done

mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="$prefix/.work"
src="$work/src"
logs="$work/logs"
jobs="${BRIO_WINDOWS_JOBS:-2}"
triple=x86_64-w64-mingw32
# Qt keeps the toolchain file's path for later builds: a copy inside the prefix
# outlives the checkout it came from.
toolchain="$prefix/share/brio/BrioWindowsToolchain.cmake"
qtsvg_tarball="${BRIO_QTSVG_TARBALL:-$root/../shared/windows-sources/qtsvg-everywhere-src-6.4.2.tar.xz}"
export BRIO_WINDOWS_PREFIX="$prefix"

# Lowest priority: the builds take only the time other work leaves.
low=(nice -n 19)
command -v ionice >/dev/null && ionice -c3 true 2>/dev/null && low+=(ionice -c3)

started=$SECONDS
timings=()

elapsed() {
  local s=$1
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

# Every step's mark holds what it was built from; everything present means
# nothing to do.
pending=()
for step in "${steps[@]}"; do
  [ -e "$prefix/.done/$step" ] || pending+=("$step")
done
if [ ${#pending[@]} -eq 0 ]; then
  echo "windows-toolchain: everything is present in $prefix (0 s)"
  exit 0
fi

need() {
  local missing=()
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "windows-toolchain: missing ${missing[*]}; on Debian 12:" >&2
    echo "  apt-get install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build make perl tclsh dpkg-dev qt6-base-dev qt6-base-dev-tools" >&2
    exit 1
  fi
}
need ${triple}-gcc-posix ${triple}-g++-posix ${triple}-windres cmake ninja make perl tclsh dpkg-source apt-get

mkdir -p "$src" "$logs" "$prefix/.done" "$prefix/bin" "$prefix/lib" "$prefix/include" "$(dirname "$toolchain")"
cp "$root/cmake/BrioWindowsToolchain.cmake" "$toolchain"

# fetch PACKAGE: the unpacked Debian source folder of PACKAGE (Debian's
# patches applied), printed on stdout.
fetch() {
  local package=$1
  local dir
  dir="$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "${package}-[0-9]*" | sort | tail -n 1)"
  if [ -z "$dir" ]; then
    (
      cd "$src"
      # The newest version first; a mirror may lack the newest one's files
      # for a while, and then the one before serves.
      local version fetched=""
      for version in $(apt-cache showsrc "$package" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -V -r); do
        if apt-get source -q --download-only "$package=$version" >>"$logs/fetch-$package.log" 2>&1; then
          fetched="${package}_${version#*:}.dsc"
          break
        fi
      done
      if [ -z "$fetched" ]; then
        cat "$logs/fetch-$package.log" >&2
        echo "windows-toolchain: apt-get source $package failed; it needs deb-src entries, for example" >&2
        echo "  /etc/apt/sources.list.d/debian-src.sources with Types: deb-src for bookworm bookworm-updates" >&2
        echo "  (and bookworm-security from the security archive), then apt-get update" >&2
        exit 1
      fi
      dpkg-source -x "$fetched" >>"$logs/fetch-$package.log" 2>&1
    ) >&2
    dir="$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "${package}-[0-9]*" | sort | tail -n 1)"
  fi
  [ -n "$dir" ] || { echo "windows-toolchain: no source of $package in $src" >&2; exit 1; }
  echo "$dir"
}

# cmake_build NAME SOURCE [CMAKE ARGS...]: configure, build and install a
# CMake project for Windows into the prefix. A build folder left by an
# interrupted run is built on, not started again (Qt's takes an hour).
cmake_build() {
  local name=$1 source=$2
  shift 2
  local build="$work/build-$name"
  "${low[@]}" cmake -G Ninja -S "$source" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRIO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  "${low[@]}" cmake --build "$build" -j "$jobs"
  "${low[@]}" cmake --install "$build"
}

# Windows looks for a program's DLLs beside it; the build copies them from
# the prefix's bin/.

step_zlib() {
  # Debian's binary package: copied so that the prefix holds everything.
  local from=/usr/$triple
  [ -e "$from/lib/zlib1.dll" ] || { echo "windows-toolchain: install libz-mingw-w64-dev (zlib1.dll is missing)" >&2; return 1; }
  cp "$from/include/zlib.h" "$from/include/zconf.h" "$prefix/include/"
  cp "$from/lib/libz.a" "$from/lib/libz.dll.a" "$prefix/lib/"
  cp "$from/lib/zlib1.dll" "$prefix/bin/"
  mkdir -p "$prefix/lib/pkgconfig"
  sed "s|^prefix=.*|prefix=$prefix|" "$from/lib/pkgconfig/zlib.pc" >"$prefix/lib/pkgconfig/zlib.pc"
  dpkg-query -W -f='${Package} ${Version}\n' libz-mingw-w64-dev
}

step_openssl() {
  local dir
  dir="$(fetch openssl)"
  local build="$work/build-openssl"
  # Configured once; an interrupted build goes on where it stopped.
  if [ ! -f "$build/configdata.pm" ]; then
    rm -rf "$build"
    cp -a "$dir" "$build"
    cd "$build"
    # The shared libraries (libcrypto-3-x64.dll, libssl-3-x64.dll); no
    # programs, tests or manuals. The program and the stand-in use
    # libcrypto, the TLS tests' server libssl. No configuration file is
    # read unless a program asks for one.
    "${low[@]}" perl Configure mingw64 --cross-compile-prefix=${triple}- --prefix="$prefix" --libdir=lib \
      --openssldir="$prefix/ssl" shared no-tests no-ui-console no-autoload-config
  fi
  cd "$build"
  # The folders the libraries would read a configuration, engines or
  # providers from are Windows folders only an administrator can write. The
  # prefix's own path means nothing on a user's machine: it would be taken
  # on the current drive, where anyone may create it. (Configure takes
  # "C:/..." for a relative path on this host; the Makefile's values are
  # set here instead.)
  local ssl_dirs=(OPENSSLDIR="C:/Program Files/Common Files/SSL"
    ENGINESDIR="C:/Program Files/Common Files/SSL/engines-3"
    MODULESDIR="C:/Program Files/Common Files/SSL/ossl-modules")
  "${low[@]}" make -j "$jobs" "${ssl_dirs[@]}" build_libs
  "${low[@]}" make "${ssl_dirs[@]}" install_dev install_runtime_libs
  basename "$dir"
}

step_curl() {
  local dir
  dir="$(fetch curl)"
  # Windows' own TLS (Schannel): users' certificate stores and the
  # certificates their company proxies present are trusted as elsewhere on
  # the machine.
  cmake_build curl "$dir" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF
  basename "$dir"
}

step_libdeflate() {
  local dir
  dir="$(fetch libdeflate)"
  local build="$work/build-libdeflate"
  rm -rf "$build"
  cp -a "$dir" "$build"
  cd "$build"
  # Version 1.14 builds with make only; the static library is what the
  # program links.
  "${low[@]}" make -j "$jobs" CC=${triple}-gcc-posix AR=${triple}-ar STATIC_LIB_SUFFIX=.a libdeflate.a
  cp libdeflate.h "$prefix/include/"
  cp libdeflate.a "$prefix/lib/"
  # The CMake package later versions install, with the target the build uses.
  mkdir -p "$prefix/lib/cmake/libdeflate"
  cat >"$prefix/lib/cmake/libdeflate/libdeflateConfig.cmake" <<'EOF'
# Written by scripts/windows-toolchain.sh: libdeflate 1.14 has no CMake package.
get_filename_component(_libdeflate_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET libdeflate::libdeflate_static)
  add_library(libdeflate::libdeflate_static STATIC IMPORTED)
  set_target_properties(libdeflate::libdeflate_static PROPERTIES
    IMPORTED_LOCATION "${_libdeflate_prefix}/lib/libdeflate.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_libdeflate_prefix}/include")
endif()
unset(_libdeflate_prefix)
EOF
  basename "$dir"
}

step_libzip() {
  local dir
  dir="$(fetch libzip)"
  cmake_build libzip "$dir" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  basename "$dir"
}

step_sqlite() {
  local dir
  dir="$(fetch sqlite3)"
  local build="$work/build-sqlite"
  rm -rf "$build"
  mkdir -p "$build"
  cd "$build"
  # The amalgamation is made by the source tree's own tools (host compiler
  # and tclsh), then compiled into one DLL.
  "${low[@]}" "$dir/configure" --disable-tcl --disable-readline >"$build/configure.log" 2>&1
  "${low[@]}" make -j "$jobs" sqlite3.c
  "${low[@]}" ${triple}-gcc-posix -O2 -shared -o sqlite3.dll sqlite3.c \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 \
    -Wl,--out-implib,libsqlite3.dll.a
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  cp libsqlite3.dll.a "$prefix/lib/"
  cp sqlite3.dll "$prefix/bin/"
  basename "$dir"
}

step_json() {
  # Header-only: the host's package, copied with its CMake package.
  local from=/usr/share/cmake/nlohmann_json
  [ -d "$from" ] || from=/usr/lib/cmake/nlohmann_json
  [ -d "$from" ] && [ -d /usr/include/nlohmann ] || { echo "windows-toolchain: install nlohmann-json3-dev" >&2; return 1; }
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  cp -a /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -a "$from" "$prefix/share/cmake/nlohmann_json"
  dpkg-query -W -f='${Package} ${Version}\n' nlohmann-json3-dev
}

step_httplib() {
  local dir
  dir="$(fetch cpp-httplib)"
  # The header-only form, with TLS (OpenSSL) for the tests' HTTPS server
  # and zlib; its CMake package carries those switches.
  cmake_build httplib "$dir" -DHTTPLIB_COMPILE=OFF -DHTTPLIB_REQUIRE_OPENSSL=ON -DHTTPLIB_REQUIRE_ZLIB=ON \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF -DOPENSSL_ROOT_DIR="$prefix"
  basename "$dir"
}

step_gtest() {
  local dir
  dir="$(fetch googletest)"
  cmake_build gtest "$dir" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  basename "$dir"
}

step_qtbase() {
  local dir
  dir="$(fetch qt6-base)"
  # Core, Gui, Widgets, Network and Test, with the Windows and offscreen
  # platform plugins. Debian's source lacks the tablet (wintab) headers: the
  # program uses no tablet events, and setting the feature later would
  # rebuild Gui and Widgets. The rest is switched off to save time.
  cmake_build qtbase "$dir" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_sql_sqlite=OFF
  basename "$dir"
}

step_qtsvg() {
  [ -r "$qtsvg_tarball" ] || { echo "windows-toolchain: cannot read $qtsvg_tarball (set BRIO_QTSVG_TARBALL)" >&2; return 1; }
  local dir="$src/$(basename "$qtsvg_tarball" .tar.xz)"
  [ -d "$dir" ] || tar -xJf "$qtsvg_tarball" -C "$src"
  # The Qt just installed is found in the prefix. Qt Core exports zlib under
  # its own names (z_inflate), which only Qt's zlib.h declares; the plain
  # zlib.h in the prefix comes first in the search order Qt gives every
  # compile, so Qt's is read first (the plain one is then skipped). It is
  # added after project(), for the project's own files only: CMake's check
  # of the compiler has no Qt on its include path and would fail.
  local zlib_first="$work/qtsvg-zlib-first.cmake"
  cat >"$zlib_first" <<EOF
# Written by scripts/windows-toolchain.sh for the Qt SVG build.
add_compile_options("\$<\$<COMPILE_LANGUAGE:CXX>:--include=$prefix/include/QtZlib/zlib.h>")
EOF
  cmake_build qtsvg "$dir" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DCMAKE_PROJECT_INCLUDE="$zlib_first"
  basename "$dir"
}

for step in "${pending[@]}"; do
  step_start=$SECONDS
  echo "windows-toolchain: $step ... (log: $logs/$step.log)"
  # Not in an if: errexit works inside the step only outside a condition.
  set +e
  (
    set -euo pipefail
    "step_$step"
  ) >"$logs/$step.log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$logs/$step.log" >&2
    echo "windows-toolchain: $step FAILED after $(elapsed $((SECONDS - step_start))) (log: $logs/$step.log)" >&2
    for line in ${timings[@]+"${timings[@]}"}; do echo "  $line"; done
    echo "windows-toolchain: stopped after $(elapsed $((SECONDS - started)))" >&2
    exit 1
  fi
  # The step's last line names what it was built from.
  tail -n 1 "$logs/$step.log" >"$prefix/.done/$step"
  timings+=("$step=$(elapsed $((SECONDS - step_start)))")
  echo "windows-toolchain: $step done in $(elapsed $((SECONDS - step_start)))"
done

echo "windows-toolchain: ${timings[*]}"
echo "windows-toolchain: finished in $(elapsed $((SECONDS - started))) into $prefix"
