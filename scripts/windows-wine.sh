#!/usr/bin/env bash
# The ctest windows_wine test: builds the Windows build against a prebuilt
# toolchain prefix and runs it under Wine (scripts/windows-build.sh, then
# scripts/windows-test.sh).
#
#   scripts/windows-wine.sh PREFIX BUILD_DIR
#
# Without the toolchain in PREFIX (scripts/windows-toolchain.sh builds it,
# about an hour), without Wine or without Xvfb, the test reports itself
# skipped with the reason (exit status 77).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${1:?PREFIX}"
build="${2:?BUILD_DIR}"

skip() {
  echo "windows_wine skipped: $*"
  exit 77
}
[ -e "$prefix/.done/qtsvg" ] ||
  skip "no Windows toolchain in $prefix (scripts/windows-toolchain.sh $prefix builds it; set BRIO_WINDOWS_PREFIX at configure time to use another)"
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || skip "wine64 is not installed (Debian package wine64)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb)"

bash "$here/windows-build.sh" "$prefix" "$build"
bash "$here/windows-test.sh" "$build"
