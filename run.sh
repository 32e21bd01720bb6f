#!/usr/bin/env bash
# Builds the program and starts it, with the local stand-ins for the service
# and for Axure's preview where nothing real is there.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
brio_install_deps
brio_build
brio_run "$@"
