#!/usr/bin/env bash
# Load and fault checks of the stand-in service: builds brio-devserver and
# devserver-bench, then runs the checks against a fresh data folder in a
# temporary folder that is removed at the end. Needs about 4 GB of free disk
# for the default sizes and takes a few minutes.
#
# Usage: bench/devserver/run-bench.sh [UPLOADS] [UPLOAD_MB] [BIG_MB] [REQUESTS] [CLIENTS]
#        (defaults: 20 uploads of 20 MB, one of 600 MB, 1000 signed requests from 50 clients)
set -euo pipefail
cd "$(dirname "$0")/../.."
UPLOADS=${1:-20}
UPLOAD_MB=${2:-20}
BIG_MB=${3:-600}
REQUESTS=${4:-1000}
CLIENTS=${5:-50}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target brio-devserver devserver-bench >/dev/null
SERVER=$(find build -name brio-devserver -type f -perm -u+x | head -1)
BENCH=$(find build -name devserver-bench -type f -perm -u+x | head -1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-devserver-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
/usr/bin/time -f "bench process: %e s wall, peak RSS %M KB" \
  "$BENCH" --server "$SERVER" --work "$WORK/run" --uploads "$UPLOADS" --upload-mb "$UPLOAD_MB" \
  --big-mb "$BIG_MB" --requests "$REQUESTS" --clients "$CLIENTS"
