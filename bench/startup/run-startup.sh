#!/usr/bin/env bash
# The program's start to a shown window (its whole first frame drawn) beside
# a minimal Qt Widgets program (a window with a line of text; an empty one
# is printed too, for reference), and its processor use while idle with a
# preview present (the preview is polled every 3 s), both on Qt's offscreen
# platform.
#
# Usage: bench/startup/run-startup.sh [RUNS] [IDLE_SECONDS] [IDLE_RUNS]
#        (defaults: 5 starts of each, the best counts; 3 idle runs of 30 s,
#        the median counts and the spread is printed)
# Aims: start within 1.2 times the minimal program; idle below 0.1% of one
# core in every run.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-5}
IDLE=${2:-30}
IDLE_RUNS=${3:-3}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target start-bench start-minimal preview-sim >/dev/null
BENCH=$(find build -name start-bench -type f -perm -u+x | head -1)
MINIMAL=$(find build -name start-minimal -type f -perm -u+x | head -1)
SIM=$(find build -name preview-sim -type f -perm -u+x | head -1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-startup-bench.XXXXXX")
SIM_PID=
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
# A home of its own: no remembered account, options or logs of the user's.
mkdir -p "$WORK/home"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config" \
  XDG_CACHE_HOME="$WORK/home/cache" XDG_RUNTIME_DIR="$WORK/home/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$SIM" --port 0 --root samples/prototype >"$WORK/sim.out" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q "serving" "$WORK/sim.out" 2>/dev/null && break
  sleep 0.1
done
PORT=$(sed -n 's/.* on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/sim.out")
[ -n "$PORT" ] || { echo "preview-sim did not start" >&2; exit 1; }

# Prints "SHOWN_MS MAIN_MS".
shown() { "$@" --since "$(date +%s%N)" 2>/dev/null | sed -n 's/^shown_ms=\([0-9.]*\) main_ms=\([0-9.]*\)/\1 \2/p'; }
min() { awk -v x="$1" -v y="$2" 'BEGIN { print (y == "" || x < y) ? x : y }'; }
best_min= best_blank= best_brio=
for i in $(seq "$RUNS"); do
  read -r m mm < <(shown "$MINIMAL")
  read -r z zm < <(shown "$MINIMAL" --blank)
  read -r b bm < <(shown "$BENCH" --preview-port "$PORT")
  echo "run $i (load $(cut -d' ' -f1-3 /proc/loadavg)): minimal ${m} ms (${mm} ms of it from main), blank ${z} ms (${zm}), program ${b} ms (${bm})"
  best_min=$(min "$m" "$best_min")
  best_blank=$(min "$z" "$best_blank")
  best_brio=$(min "$b" "$best_brio")
done
echo "the program's start, step by step (ms from main):"
"$BENCH" --since "$(date +%s%N)" --preview-port "$PORT" --steps 2>/dev/null | sed -n 's/^step /  /p'
idles=()
for i in $(seq "$IDLE_RUNS"); do
  idles+=("$("$BENCH" --idle "$IDLE" --preview-port "$PORT" 2>/dev/null | sed -n 's/^idle_cpu_percent=//p' | cut -d' ' -f1)")
  echo "idle run $i: ${idles[-1]}% of one core"
done
read -r idle idle_min idle_max < <(printf '%s\n' "${idles[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')

echo
echo "=== summary (load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v m="$best_min" -v b="$best_brio" 'BEGIN { printf "start to shown window / minimal Qt Widgets program (a line of text): %.1f ms / %.1f ms = %.2f (aim <= 1.20)\n", b, m, b / m }'
awk -v m="$best_blank" -v b="$best_brio" 'BEGIN { printf "start to shown window / blank Qt Widgets window (for reference): %.1f ms / %.1f ms = %.2f\n", b, m, b / m }'
awk -v p="$idle" -v lo="$idle_min" -v hi="$idle_max" -v n="$IDLE_RUNS" -v s="$IDLE" \
  'BEGIN { printf "idle with a preview present, median of %d runs of %d s: %.3f%% of one core (spread %.3f-%.3f; aim < 0.1)\n", n, s, p, lo, hi }'
