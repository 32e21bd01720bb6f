#!/usr/bin/env bash
# Times the upload worker's capture-and-pack stage beside a baseline on the
# same generated prototype served by preview-sim:
#   capture:  capture-bench (fetch every file, resolve, deflate into a zip in
#             memory, write it to the temporary folder);
#   baseline: one curl process fetching the same list of addresses over one
#             connection, then zip -r of the result.
#
# Usage: bench/capture/run-bench.sh [PAGES] [MEGABYTES] [RUNS]
#        (defaults: 200 pages, 150 MB, 3 runs of each; the best run counts)
# Everything is generated into a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
PAGES=${1:-200}
MEGABYTES=${2:-150}
RUNS=${3:-3}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target capture-gen capture-bench preview-sim >/dev/null
GEN=$(find build -name capture-gen -type f -perm -u+x | head -1)
BENCH=$(find build -name capture-bench -type f -perm -u+x | head -1)
SIM=$(find build -name preview-sim -type f -perm -u+x | head -1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-capture-bench.XXXXXX")
SIM_PID=
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$GEN" "$WORK/proto" --pages "$PAGES" --megabytes "$MEGABYTES"
"$SIM" --port 0 --root "$WORK/proto" >"$WORK/sim.out" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q "serving" "$WORK/sim.out" 2>/dev/null && break
  sleep 0.1
done
URL=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/sim.out")
[ -n "$URL" ] || { echo "preview-sim did not start" >&2; cat "$WORK/sim.out" >&2; exit 1; }
echo "prototype: $PAGES pages, $(du -sm "$WORK/proto" | cut -f1) MB on disk; served at $URL"

mkdir -p "$WORK/tmp"
run_capture() {
  TMPDIR="$WORK/tmp" "$BENCH" --url "$URL" --list "$WORK/list.txt" 2>"$WORK/capture.err" | head -1
}

# The baseline fetches exactly what the capture fetched, in the same order.
run_capture >/dev/null
{
  while IFS= read -r address; do
    rel=${address#"$URL"/}
    printf 'url = "%s"\noutput = "%s"\n' "${address// /%20}" "$WORK/out/$rel"
  done <"$WORK/list.txt"
} >"$WORK/curl.cfg"

run_baseline() {
  rm -rf "$WORK/out" "$WORK/base.zip"
  local start end rss_curl rss_zip
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/curl.rss" curl -s --create-dirs --noproxy '*' -K "$WORK/curl.cfg"
  (cd "$WORK/out" && /usr/bin/time -f "%M" -o "$WORK/zip.rss" zip -r -q "$WORK/base.zip" .)
  end=$(date +%s.%N)
  rss_curl=$(cat "$WORK/curl.rss")
  rss_zip=$(cat "$WORK/zip.rss")
  awk -v s="$start" -v e="$end" -v c="$rss_curl" -v z="$rss_zip" -v a="$(stat -c %s "$WORK/base.zip")" \
    'BEGIN { printf "wall_s=%.3f archive=%d peak_rss_mb=%.1f\n", e - s, a, (c > z ? c : z) / 1024 }'
}

best_capture=
best_baseline=
for i in $(seq "$RUNS"); do
  b=$(run_baseline)
  c=$(run_capture)
  echo "run $i baseline: $b"
  echo "run $i capture:  $c"
  bw=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$b")
  cw=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$c")
  if [ -z "$best_baseline" ] || awk -v x="$bw" -v y="$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$best_baseline")" 'BEGIN{exit !(x<y)}'; then best_baseline=$b; fi
  if [ -z "$best_capture" ] || awk -v x="$cw" -v y="$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$best_capture")" 'BEGIN{exit !(x<y)}'; then best_capture=$c; fi
done

echo
echo "best baseline (curl + zip -r): $best_baseline"
echo "best capture  (capture-bench): $best_capture"
awk -v b="$best_baseline" -v c="$best_capture" 'BEGIN {
  match(b, /wall_s=[0-9.]+/); bw = substr(b, RSTART + 7, RLENGTH - 7)
  match(c, /wall_s=[0-9.]+/); cw = substr(c, RSTART + 7, RLENGTH - 7)
  match(c, /archive=[0-9]+/); ca = substr(c, RSTART + 8, RLENGTH - 8)
  match(c, /peak_rss_mb=[0-9.]+/); cr = substr(c, RSTART + 12, RLENGTH - 12)
  printf "capture / baseline wall time: %.2f (aim <= 1.30)\n", cw / bw
  printf "capture peak memory: %.1f MB; archive + 100 MB: %.1f MB (aim: within)\n", cr, ca / 1048576 + 100
}'
