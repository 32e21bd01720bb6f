#!/usr/bin/env bash
# The Windows build: the program, the notify server's module, the stand-in
# service, the preview simulator and the test executables, cross-compiled
# for x86-64 Windows against the libraries scripts/windows-toolchain.sh put
# into PREFIX.
#
#   scripts/windows-build.sh [--deploy-only] [PREFIX] [BUILD_DIR]
#
# PREFIX defaults to $BRIO_WINDOWS_PREFIX or ~/.cache/brio-windows, BUILD_DIR
# to build-windows/ in the checkout. The executables land in BUILD_DIR/bin
# with every DLL they load beside them (Qt's, the libraries', the compiler's
# runtime) and Qt's plugins in their folders (platforms/qwindows.dll,
# platforms/qoffscreen.dll, imageformats/qsvg.dll, iconengines/qsvgicon.dll,
# styles/), so the folder runs on a Windows machine as it is.
#
# The application icon is rendered at build time by tools/icon-render, which
# must run here: BRIO_HOST_ICON_RENDER names one built for this machine;
# without it the one of build/ is taken, or one is built in
# BUILD_DIR/host-tools. BRIO_WINDOWS_JOBS compilers (default 2)
# run at a low priority. --deploy-only copies the DLLs and plugins again
# without building.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

deploy_only=0
args=()
for arg in "$@"; do
  case "$arg" in
  -h | --help)
    sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
    exit 2 ;;
  --deploy-only) deploy_only=1 ;;
  *) args+=("$arg") ;;
  esac
done
prefix="${args[0]:-${BRIO_WINDOWS_PREFIX:-$HOME/.cache/brio-windows}}"
build="${args[1]:-$root/build-windows}"
jobs="${BRIO_WINDOWS_JOBS:-2}"
triple=x86_64-w64-mingw32

[ -e "$prefix/.done/qtsvg" ] || [ "$deploy_only" = 1 ] || {
  echo "windows-build: no complete Windows toolchain in $prefix (scripts/windows-toolchain.sh builds it)" >&2
  exit 2
}
prefix="$(cd "$prefix" && pwd)"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

low=(nice -n 19)
command -v ionice >/dev/null && ionice -c3 true 2>/dev/null && low+=(ionice -c3)
started=$SECONDS

if [ "$deploy_only" = 0 ]; then
  # The icon renderer for this machine.
  icon_render="${BRIO_HOST_ICON_RENDER:-}"
  [ -z "$icon_render" ] && [ -x "$root/build/bin/brio-icon-render" ] && icon_render="$root/build/bin/brio-icon-render"
  if [ -z "$icon_render" ]; then
    host="$build/host-tools"
    if [ ! -x "$host/bin/brio-icon-render" ]; then
      "${low[@]}" cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIO_BUILD_TESTS=OFF \
        -DBRIO_BUILD_BENCH=OFF >"$build/host-tools.log" 2>&1 || { cat "$build/host-tools.log" >&2; exit 1; }
      "${low[@]}" cmake --build "$host" --target brio-icon-render -j "$jobs" >>"$build/host-tools.log" 2>&1 ||
        { tail -n 40 "$build/host-tools.log" >&2; exit 1; }
    fi
    icon_render="$host/bin/brio-icon-render"
  fi

  "${low[@]}" cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/BrioWindowsToolchain.cmake" -DBRIO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBRIO_BUILD_TESTS=ON -DBRIO_BUILD_BENCH=OFF -DBRIO_HOST_ICON_RENDER="$icon_render"
  "${low[@]}" cmake --build "$build" -j "$jobs"
fi

# Windows finds a program's DLLs beside it. What each executable and module
# imports is read from its import table, and so on down; DLLs found in none
# of these folders are the system's own.
bin="$build/bin"
gcc_runtime="$(dirname "$("${triple}-g++-posix" -print-libgcc-file-name)")"
dll_dirs=("$prefix/bin" "$gcc_runtime" "/usr/$triple/lib" "/usr/$triple/bin")

find_dll() {
  local name=$1 dir hit
  for dir in "${dll_dirs[@]}"; do
    hit="$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)"
    [ -n "$hit" ] && { echo "$hit"; return 0; }
  done
  return 1
}

# Qt's plugins: both platforms (the real window system, and the offscreen
# one of the tests), SVG pictures and icons, and the native style.
plugins=(platforms/qwindows.dll platforms/qoffscreen.dll imageformats/qsvg.dll iconengines/qsvgicon.dll
  styles/qwindowsvistastyle.dll)
for plugin in "${plugins[@]}"; do
  if [ -e "$prefix/plugins/$plugin" ]; then
    mkdir -p "$bin/$(dirname "$plugin")"
    cp -u "$prefix/plugins/$plugin" "$bin/$plugin"
  fi
done

# libcurl is loaded at the first request, not linked: it goes beside the
# program with what it needs.
queue=()
while IFS= read -r -d '' file; do queue+=("$file"); done < <(find "$bin" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
curl_dll="$(find_dll 'libcurl*.dll' || true)"
[ -n "$curl_dll" ] || { echo "windows-build: no libcurl DLL in $prefix/bin" >&2; exit 1; }
cp -u "$curl_dll" "$bin/"
queue+=("$bin/$(basename "$curl_dll")")

declare -A seen=()
copied=0
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r name; do
    key="${name,,}"
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    dll="$(find_dll "$name" || true)"
    [ -n "$dll" ] || continue # a system DLL
    [ -e "$bin/$(basename "$dll")" ] || copied=$((copied + 1))
    cp -u "$dll" "$bin/"
    queue+=("$bin/$(basename "$dll")")
  done < <("${triple}-objdump" -p "$file" | awk '/DLL Name:/ { print $3 }')
done

echo "windows-build: $build/bin ready ($copied DLLs copied) in $((SECONDS - started)) s"
