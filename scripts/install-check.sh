#!/usr/bin/env bash
# Install check: installs a built tree into a temporary prefix and checks
# what lands there (the program, the desktop entry, the icons and nothing
# else), validates the desktop entry, then builds the Debian package and
# checks its files and declared dependencies.
#
#   scripts/install-check.sh BUILD_DIR VERSION MODULE
#
# MODULE is where the notify server's module lands, relative to the prefix.
set -euo pipefail

usage="usage: install-check.sh BUILD_DIR VERSION MODULE"
build="$(cd "${1:?$usage}" && pwd)"
version="${2:?$usage}"
module="${3:?$usage}"
app=BrioForAxure
sizes=(16 22 24 32 48 64 128 256)

work="$(mktemp -d "${TMPDIR:-/tmp}/brio-install-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Width and height of a PNG file, from its header.
png_size() {
  local hex
  hex="$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')"
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

# The files a prefix must hold, relative to it.
expected_files() {
  echo "bin/$app"
  echo "bin/brio-upload"
  echo "$module"
  echo "share/applications/$app.desktop"
  echo "share/icons/hicolor/scalable/apps/$app.svg"
  for s in "${sizes[@]}"; do echo "share/icons/hicolor/${s}x${s}/apps/$app.png"; done
}

# Checks an installed tree: ROOT is where the files are, PREFIX the folder
# the desktop entry must name (they differ for the package's staging copy).
check_tree() {
  local root="$1" prefix="$2" what="$3"
  diff <(expected_files | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/diff" ||
    fail "$what: the installed files differ from the expected ones (< missing, > unexpected):"$'\n'"$(grep '^[<>]' "$work/diff")"
  [ -x "$root/bin/$app" ] || fail "$what: bin/$app is not an executable"
  # The program looks for its module at this place relative to itself.
  [ -f "$root/bin/$(sed -n 's/.*ModuleDir\[\] = "\(.*\)";/\1/p' "$build/generated/BrioConfig.h")/$(basename "$module")" ] ||
    fail "$what: the module is not where the program looks for it"
  for s in "${sizes[@]}"; do
    local png="$root/share/icons/hicolor/${s}x${s}/apps/$app.png"
    [ -f "$png" ] && [ "$(png_size "$png")" != "${s}x${s}" ] && fail "$what: $png is $(png_size "$png"), not ${s}x${s}"
  done
  local svg="$root/share/icons/hicolor/scalable/apps/$app.svg"
  [ -f "$svg" ] && ! grep -q '<svg' "$svg" && fail "$what: $svg is no SVG picture"

  local desktop="$root/share/applications/$app.desktop"
  [ -f "$desktop" ] || return 0
  # desktop-file-validate reports errors with a non-zero status, warnings
  # and hints only on its output; the entry is to draw none of them.
  if ! desktop-file-validate "$desktop" >"$work/validate" 2>&1 || [ -s "$work/validate" ]; then
    fail "$what: desktop-file-validate $desktop:"$'\n'"$(cat "$work/validate")"
  fi
  local exec icon
  exec="$(sed -n 's/^Exec=//p' "$desktop")"
  icon="$(sed -n 's/^Icon=//p' "$desktop")"
  [ "$exec" = "$prefix/bin/$app" ] || fail "$what: the desktop entry runs '$exec', not $prefix/bin/$app"
  [ "$icon" = "$app" ] || fail "$what: the desktop entry's icon is '$icon', not $app"
  grep -qx "Type=Application" "$desktop" || fail "$what: the desktop entry is no application"
  grep -qx "Name=Brio for Axure" "$desktop" || fail "$what: the desktop entry's name is not 'Brio for Axure'"
  return 0
}

# 1. cmake --install into a temporary prefix.
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install"
else
  check_tree "$prefix" "$prefix" "cmake --install"
  # Every library the installed program and its module need is found
  # outside the build.
  for binary in "$prefix/bin/$app" "$prefix/$module"; do
    if ldd "$binary" >"$work/ldd" 2>&1; then
      grep -q 'not found' "$work/ldd" && fail "libraries $binary cannot find:"$'\n'"$(grep 'not found' "$work/ldd")"
      grep -q "$build" "$work/ldd" && fail "$binary loads libraries from the build folder"
    else
      fail "ldd $binary:"$'\n'"$(cat "$work/ldd")"
    fi
  done
fi

# 2. The Debian package.
if ! (cd "$work" && cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB"
else
  deb="$(find "$work/package" -maxdepth 1 -name '*.deb' | head -n 1)"
  if [ -z "$deb" ]; then
    fail "cpack made no .deb"
  else
    echo "package: $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
    [ "$(dpkg-deb -f "$deb" Package)" = brioforaxure ] || fail "the package is not named brioforaxure"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
    depends="$(dpkg-deb -f "$deb" Depends)"
    # Found from the program's links, and declared for what is loaded at run
    # time. (The TLS library comes with libcurl4 and libcpp-httplib0.11; the
    # program itself carries the few cipher routines it uses.)
    for dep in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libcpp-httplib0.11 libc6 qt6-qpa-plugins libqt6svg6 xdg-utils; do
      grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "the package does not depend on $dep"
    done
    mkdir -p "$work/unpacked"
    dpkg-deb -x "$deb" "$work/unpacked"
    check_tree "$work/unpacked/usr" /usr "cpack -G DEB"
    # The packaged program is stripped of its debugging information.
    if readelf -S "$work/unpacked/usr/bin/$app" | grep -q '\.debug_info'; then
      fail "the packaged program still carries debugging information"
    fi
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "install-check: $failures failure(s)"
  exit 1
fi
echo "install-check: the install and the package hold the program, its desktop entry and its icons"
