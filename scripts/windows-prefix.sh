#!/usr/bin/env bash
# Makes sure a Windows toolchain prefix is there to build against:
#
#   scripts/windows-prefix.sh PREFIX
#
# A complete prefix (its step marks say qtsvg is done) is left as it is.
# Without one, the prebuilt archive of scripts/windows-toolchain.sh's
# prefix is unpacked into PREFIX: BRIO_WINDOWS_PREFIX_ARCHIVE, by default
# ../shared/windows-toolchain/brio-windows-prefix.tar.xz beside the checkout.
# The archive's text files (CMake packages, pkg-config files, Qt's .prl and
# .pri files) name the folder it was built in; unpacked anywhere else, that
# path is rewritten to PREFIX in each of them.
#
# Exit status: 0 with a usable prefix, 77 when there is neither a prefix nor
# an archive (nothing to build the Windows program against), 1 when a
# prefix is there but unusable or the archive could not be unpacked, each
# with its reason on standard error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
prefix="${1:?PREFIX}"
archive="${BRIO_WINDOWS_PREFIX_ARCHIVE:-$root/../shared/windows-toolchain/brio-windows-prefix.tar.xz}"

complete() { [ -e "$1/.done/qtsvg" ] && [ -e "$1/lib/cmake/Qt6/Qt6Config.cmake" ]; }

if complete "$prefix"; then
  exit 0
fi
if [ -e "$prefix" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
  echo "windows-prefix: $prefix holds an incomplete toolchain (no $prefix/.done/qtsvg or no Qt6 CMake package);" \
    "finish it with scripts/windows-toolchain.sh $prefix, or remove it to unpack the prebuilt one" >&2
  exit 1
fi
if [ ! -r "$archive" ]; then
  echo "windows-prefix: no toolchain in $prefix and no prebuilt archive at $archive" \
    "(scripts/windows-toolchain.sh $prefix builds one; BRIO_WINDOWS_PREFIX_ARCHIVE names another archive)" >&2
  exit 77
fi

mkdir -p "$(dirname "$prefix")"
parent="$(cd "$(dirname "$prefix")" && pwd)"
target="$parent/$(basename "$prefix")"
# Unpacked beside the target and moved in whole, so that an interrupted
# unpack never leaves a prefix that looks complete.
staging="$(mktemp -d "$parent/.brio-windows-unpack.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
started=$SECONDS
tar -xJf "$archive" -C "$staging" || { echo "windows-prefix: $archive could not be unpacked" >&2; exit 1; }
top="$(find "$staging" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
[ -n "$top" ] && complete "$top" || { echo "windows-prefix: $archive holds no complete toolchain prefix" >&2; exit 1; }

# The folder it was built in, as its zlib package says.
built_for="$(sed -n 's/^prefix=//p' "$top/lib/pkgconfig/zlib.pc" | head -n 1)"
[ -n "$built_for" ] || { echo "windows-prefix: $archive names no build folder (lib/pkgconfig/zlib.pc)" >&2; exit 1; }
rewritten=0
if [ "$built_for" != "$target" ]; then
  # Only text files: the libraries' own strings keep their length.
  escaped_from="$(printf '%s' "$built_for" | sed 's/[][\\.*^$|]/\\&/g')"
  escaped_to="$(printf '%s' "$target" | sed 's/[\\|&]/\\&/g')"
  while IFS= read -r -d '' file; do
    sed -i "s|$escaped_from|$escaped_to|g" "$file"
    rewritten=$((rewritten + 1))
  done < <(grep -rIlZ --fixed-strings -e "$built_for" "$top")
fi
rmdir "$target" 2>/dev/null || true
mv "$top" "$target"
echo "windows-prefix: unpacked $(basename "$archive") into $target in $((SECONDS - started)) s" \
  "(built for $built_for; $rewritten text files rewritten)"
