#!/usr/bin/env bash
# Builds everything and runs every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
brio_install_deps
brio_install_windows_deps
brio_build
cd build
ctest --output-on-failure --timeout 300 -j "$(brio_jobs)" "$@"
