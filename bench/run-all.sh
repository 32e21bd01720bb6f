#!/usr/bin/env bash
# Every figure the capture and the start-up are held to, in one run: the
# capture benchmark (both prototype shapes, and with --large the 600 MB
# memory run), then the start-up benchmark (start to a shown window,
# idle processor use) and the program's idle processor use with the upload
# on every preview on. Each prints its ratios beside their aims; the
# summaries are repeated together at the end.
#
# Usage: bench/run-all.sh [--large]
set -euo pipefail
cd "$(dirname "$0")/.."
LOG=$(mktemp "${TMPDIR:-/tmp}/brio-bench.XXXXXX")
trap 'rm -f "$LOG"' EXIT

bash bench/capture/run-bench.sh "$@" 2>&1 | tee -a "$LOG"
# The capture run leaves hundreds of megabytes to be written back to disk;
# the start-up is timed in milliseconds and is not to share the machine
# with that.
sync
sleep 3
bash bench/startup/run-startup.sh 2>&1 | tee -a "$LOG"
bash bench/autoupload/run-autoupload.sh 2>&1 | tee -a "$LOG"

echo
echo "=== every ratio and aim"
grep -E "aim" "$LOG" || true
