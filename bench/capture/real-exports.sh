#!/usr/bin/env bash
# The capture of real exported prototypes against curl fetching the same
# files: each export folder is served by preview-sim, captured by
# capture-bench (the complete capture, completeness pass included), and the
# archive's final address list is fetched by one curl process over one
# connection into files. Prints, per export, the best of --runs of each side
# and their ratio (aim <= 1.20).
#
# Usage: bench/capture/real-exports.sh [--runs N] [EXPORT_DIR...]
#   default folders: ../shared/real-prototypes/*/ beside the repository (the
#   main checkout's, when run from a linked worktree)
set -euo pipefail
cd "$(dirname "$0")/../.."

RUNS=5
DIRS=()
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) RUNS=$2; shift 2 ;;
  -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
  *) DIRS+=("$1"); shift ;;
  esac
done
if [ ${#DIRS[@]} -eq 0 ]; then
  shared=../shared/real-prototypes
  common=$(git rev-parse --git-common-dir 2>/dev/null || true)
  [ -d "$shared" ] || shared="$common/../../shared/real-prototypes"
  for d in "$shared"/*/; do [ -d "$d" ] && DIRS+=("${d%/}"); done
  [ ${#DIRS[@]} -gt 0 ] || { echo "no export folders found; name them" >&2; exit 2; }
fi

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target capture-bench preview-sim >/dev/null
BENCH=$(find build -name capture-bench -type f -perm -u+x | head -1)
SIM=$(find build -name preview-sim -type f -perm -u+x | head -1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-real-bench.XXXXXX")
SIM_PID=
stop_sim() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  SIM_PID=
}
cleanup() {
  stop_sim
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/tmp"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config" XDG_CACHE_HOME="$WORK/home/cache"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

SUMMARY=
for dir in "${DIRS[@]}"; do
  name=$(basename "$dir")
  stop_sim
  "$SIM" --port 0 --root "$dir" >"$WORK/sim.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do
    grep -q "serving" "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  URL=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/sim.out")
  [ -n "$URL" ] || { echo "preview-sim did not start" >&2; cat "$WORK/sim.out" >&2; exit 1; }

  # The final address list: what the capture kept, in its order.
  TMPDIR="$WORK/tmp" "$BENCH" --url "$URL" --list "$WORK/list.txt" >/dev/null 2>&1
  python3 - "$URL" "$WORK/out" "$WORK/list.txt" >"$WORK/curl.cfg" <<'PY'
import sys, urllib.parse
root, out, listed = sys.argv[1], sys.argv[2], sys.argv[3]
for line in open(listed, encoding="utf-8"):
    address = line.rstrip("\n")
    print('url = "%s"\noutput = "%s/%s"' % (urllib.parse.quote(address, safe="/:"), out, address[len(root) + 1:]))
PY
  echo "=== $name: $(wc -l <"$WORK/list.txt") files; served at $URL"

  best_c= best_b=
  for i in $(seq "$RUNS"); do
    rm -rf "$WORK/out"
    t0=$(date +%s.%N)
    curl -s --create-dirs --noproxy '*' -K "$WORK/curl.cfg"
    t1=$(date +%s.%N)
    b=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    c=$(TMPDIR="$WORK/tmp" "$BENCH" --url "$URL" 2>/dev/null | head -1)
    echo "  run $i (load $(load)): curl $b s, capture $(field wall_s "$c") s"
    best_b=$(min "$best_b" "$b")
    best_c=$(min "$best_c" "$(field wall_s "$c")")
  done
  stop_sim
  line=$(awk -v n="$name" -v c="$best_c" -v b="$best_b" \
    'BEGIN { printf "%s: capture / curl same final list: %.3f s / %.3f s = %.2f (aim <= 1.20)", n, c, b, c / b }')
  echo "$line"
  SUMMARY+="$line"$'\n'
done
echo
echo "=== summary (load at the end: $(load))"
printf '%s' "$SUMMARY"
