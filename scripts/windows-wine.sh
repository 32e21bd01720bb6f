#!/usr/bin/env bash
# The ctest windows_wine test: builds the Windows build against the
# toolchain prefix and runs it under Wine (scripts/windows-build.sh, then
# scripts/windows-test.sh in both code pages, then the setup and the
# portable zip made, installed, used and removed by
# scripts/windows-install-test.sh).
#
#   scripts/windows-wine.sh PREFIX BUILD_DIR
#
# Without a toolchain in PREFIX, the prebuilt one is unpacked there first
# (scripts/windows-prefix.sh). The test reports itself skipped (exit status
# 77) only on a machine with neither a prefix nor the prebuilt archive; a
# prefix that is there but unusable, or a missing Wine or X server, is a
# failure with its reason (test.sh installs what the run needs).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${1:?PREFIX}"
build="${2:?BUILD_DIR}"

started=$SECONDS
set +e
reason="$(bash "$here/windows-prefix.sh" "$prefix" 2>&1)"
status=$?
set -e
[ -n "$reason" ] && echo "$reason"
if [ "$status" -eq 77 ]; then
  echo "windows_wine skipped: nothing to build the Windows program against"
  exit 77
fi
[ "$status" -eq 0 ] || { echo "windows_wine: the toolchain prefix $prefix is unusable"; exit 1; }
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
  { echo "windows_wine: wine64 is not installed (Debian package wine64; test.sh installs it)"; exit 1; }
command -v Xvfb >/dev/null || { echo "windows_wine: Xvfb is not installed (Debian package xvfb; test.sh installs it)"; exit 1; }

bash "$here/windows-build.sh" "$prefix" "$build"
built=$SECONDS
status=0
bash "$here/windows-test.sh" "$build" || status=1
tested=$SECONDS
# The setup and the portable zip, installed, used and removed under Wine.
bash "$here/windows-install-test.sh" "$build" --prefix "$prefix" || status=1
echo "windows_wine: build $((built - started)) s, tests under Wine $((tested - built)) s," \
  "packages installed and removed $((SECONDS - tested)) s"
exit "$status"
