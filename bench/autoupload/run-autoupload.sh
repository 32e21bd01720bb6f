#!/usr/bin/env bash
# The program's processor use while it waits with the upload on every
# preview switched on, on two generated prototypes served by preview-sim:
# 50 pages and the 800-page one of the capture benchmark ("scripts" shape).
# Each is measured with the mode on (after its one automatic upload) and,
# for reference, off; the stand-in service and the preview server run in
# processes of their own, so only the program's own time counts. Qt's
# offscreen platform, a home folder of its own.
#
# Usage: bench/autoupload/run-autoupload.sh [IDLE_SECONDS] [RUNS]
#        (defaults: 60 s, 3 runs of each; the median counts, the spread is
#        printed)
# Aims: with the mode on, below 0.2% of one core with 50 pages and below 1%
# with 800 pages.
set -euo pipefail
cd "$(dirname "$0")/../.."
IDLE=${1:-60}
RUNS=${2:-3}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target auto-upload-bench brio-devserver preview-sim capture-gen >/dev/null
find_bin() { find build -name "$1" -type f -perm -u+x | head -1; }
BENCH=$(find_bin auto-upload-bench)
SERVICE=$(find_bin brio-devserver)
SIM=$(find_bin preview-sim)
GEN=$(find_bin capture-gen)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-autoupload-bench.XXXXXX")
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

# Starts a stand-in in the background; prints the port it listens on.
start() {
  local out=$1
  shift
  "$@" >"$out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    grep -q "http://127.0.0.1:[0-9]" "$out" 2>/dev/null && break
    sleep 0.1
  done
  local port
  port=$(grep -o "http://127.0.0.1:[0-9]*" "$out" | head -1 | sed 's/.*://')
  [ -n "$port" ] || { echo "$* did not start:" >&2; cat "$out" >&2; exit 1; }
  echo "$port"
}

SERVICE_PORT=$(start "$WORK/service.out" "$SERVICE" --port 0 --data "$WORK/service" --quiet)

# One run: a fresh home, the program signed in, measured for IDLE seconds.
# Prints the figure line.
measure() {
  local port=$1 mode=$2 home
  home=$(mktemp -d "$WORK/home.XXXXXX")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run" "$BENCH" --service "http://127.0.0.1:$SERVICE_PORT" --preview-port "$port" \
    --idle "$IDLE" $mode 2>"$home/err" | grep '^idle_cpu_percent=' ||
    { echo "auto-upload-bench failed:" >&2; cat "$home/err" >&2; exit 1; }
}

summary=()
for pages in 50 800; do
  if [ "$pages" = 50 ]; then size=(--megabytes 8); else size=(); fi
  "$GEN" "$WORK/proto-$pages" --shape scripts --pages "$pages" "${size[@]}" >/dev/null
  port=$(start "$WORK/sim-$pages.out" "$SIM" --port 0 --root "$WORK/proto-$pages")
  for mode in --on off; do
    figures=()
    for i in $(seq "$RUNS"); do
      line=$(measure "$port" "$([ "$mode" = --on ] && echo --on)")
      echo "$pages pages, upload on every preview ${mode#--}, run $i (load $(cut -d' ' -f1-3 /proc/loadavg)): $line"
      figures+=("$(echo "$line" | sed 's/^idle_cpu_percent=\([0-9.]*\).*/\1/')")
    done
    read -r median lo hi < <(printf '%s\n' "${figures[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')
    if [ "$mode" = --on ]; then
      aim=$([ "$pages" = 50 ] && echo 0.2 || echo 1)
      summary+=("$(printf 'idle with the upload on every preview on, %d pages, median of %d runs of %d s: %.3f%% of one core (spread %.3f-%.3f; aim < %s)' "$pages" "$RUNS" "$IDLE" "$median" "$lo" "$hi" "$aim")")
    else
      summary+=("$(printf 'idle with it off, %d pages (for reference), median of %d runs of %d s: %.3f%% of one core (spread %.3f-%.3f)' "$pages" "$RUNS" "$IDLE" "$median" "$lo" "$hi")")
    fi
  done
done

echo
echo "=== summary (load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%s\n' "${summary[@]}"
