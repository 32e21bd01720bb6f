#!/usr/bin/env bash
# The upload worker's stages side by side with what a user who knows curl
# and zip would do, on generated prototypes served by preview-sim:
#
#   capture-and-pack  capture-bench (fetch every file, resolve, pack into the
#                     zip archive in the temporary folder)
#     vs. the smart baseline: one curl process fetching the same addresses
#                     over one connection, then zip -r with the image, font
#                     and media types stored (zip -n);
#     and vs. that curl process alone (the preview server has to be read:
#                     packing should hide behind the fetches);
#   fingerprint       capture-bench --stage check (the 2n+3 fetches)
#     vs. one curl process fetching the same list over one connection;
#   upload            the worker uploading the captured archive to the
#                     stand-in service vs. curl -F sending the same file to
#                     the same address;
#   memory            the capture's peak resident memory, and with --large
#                     the same for a 600 MB prototype.
#
# Every ratio is printed with its aim. Two prototype shapes: "images" (200
# pages, 150 MB, most bytes in images that do not compress) and "scripts"
# (800 small pages, each with its own style sheet and one small picture, and
# 40 shared scripts; text and file count dominate).
#
# Usage: bench/capture/run-bench.sh [--shape images|scripts|both] [--runs N]
#                                   [--pages N] [--megabytes M] [--no-upload]
#                                   [--large [MEGABYTES]]
#   --shape    which prototype shapes (default both)
#   --runs     timed runs of each side; the best counts (default 3)
#   --pages, --megabytes   override the size of the shape(s) run
#   --no-upload            skip the upload comparison
#   --large    also capture one images prototype of 600 MB (or MEGABYTES)
#              for the memory figure; needs about twice that on disk
# The default run takes a few minutes. Everything is generated into a
# temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

SHAPES="images scripts"
RUNS=3
PAGES=
MEGABYTES=
UPLOAD=1
LARGE=
while [ $# -gt 0 ]; do
  case "$1" in
  --shape) [ "$2" = both ] && SHAPES="images scripts" || SHAPES=$2; shift 2 ;;
  --runs) RUNS=$2; shift 2 ;;
  --pages) PAGES=$2; shift 2 ;;
  --megabytes) MEGABYTES=$2; shift 2 ;;
  --no-upload) UPLOAD=; shift ;;
  --large)
    if [ $# -gt 1 ] && [[ $2 =~ ^[0-9]+$ ]]; then LARGE=$2; shift 2; else LARGE=600; shift; fi ;;
  -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j2 --target capture-gen capture-bench preview-sim >/dev/null
GEN=$(find build -name capture-gen -type f -perm -u+x | head -1)
BENCH=$(find build -name capture-bench -type f -perm -u+x | head -1)
SIM=$(find build -name preview-sim -type f -perm -u+x | head -1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brio-capture-bench.XXXXXX")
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
# The benchmark's own home: the stand-in service's sign-in state and the
# program's options never touch the real one.
mkdir -p "$WORK/home" "$WORK/tmp"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config" XDG_CACHE_HOME="$WORK/home/cache"

# Types a careful user stores rather than deflates.
STORED=.png:.jpg:.jpeg:.gif:.webp:.woff:.woff2:.zip:.gz:.mp4:.mp3

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

start_sim() {
  stop_sim # the previous shape's server goes first, with all it holds
  "$SIM" --port 0 --root "$1" >"$WORK/sim.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do
    grep -q "serving" "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  URL=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/sim.out")
  [ -n "$URL" ] || { echo "preview-sim did not start" >&2; cat "$WORK/sim.out" >&2; exit 1; }
}

run_capture() {
  TMPDIR="$WORK/tmp" "$BENCH" --url "$URL" "$@" 2>"$WORK/capture.err" | head -1
}

# curl + zip -r -n: prints wall_s, curl_s, zip_s, archive and peak_rss_mb.
run_baseline() {
  rm -rf "$WORK/out" "$WORK/base.zip"
  local t0 t1 t2
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/curl.rss" curl -s --create-dirs --noproxy '*' -K "$WORK/curl.cfg"
  t1=$(date +%s.%N)
  (cd "$WORK/out" && /usr/bin/time -f "%M" -o "$WORK/zip.rss" zip -r -q -n "$STORED" "$WORK/base.zip" .)
  t2=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v rc="$(cat "$WORK/curl.rss")" -v rz="$(cat "$WORK/zip.rss")" \
    -v s="$(stat -c %s "$WORK/base.zip")" \
    'BEGIN { printf "wall_s=%.3f curl_s=%.3f zip_s=%.3f archive=%d peak_rss_mb=%.1f\n", c - a, b - a, c - b, s, (rc > rz ? rc : rz) / 1024 }'
}

run_check_baseline() {
  local t0 t1
  t0=$(date +%s.%N)
  curl -s --noproxy '*' -K "$WORK/check.cfg"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "wall_s=%.3f\n", b - a }'
}

# best VAR LINE: keeps in VAR the line with the smallest wall_s.
best() {
  local current=${!1}
  if [ -z "$current" ] || awk -v x="$(field wall_s "$2")" -v y="$(field wall_s "$current")" 'BEGIN{exit !(x<y)}'; then
    printf -v "$1" '%s' "$2"
  fi
}

SUMMARY=
bench_shape() {
  local shape=$1 pages megabytes
  case "$shape" in
  images) pages=${PAGES:-200}; megabytes=${MEGABYTES:-150} ;;
  scripts) pages=${PAGES:-800}; megabytes=${MEGABYTES:-40} ;;
  *) echo "unknown shape: $shape" >&2; exit 2 ;;
  esac
  echo "=== shape $shape"
  rm -rf "$WORK/proto"
  "$GEN" "$WORK/proto" --shape "$shape" --pages "$pages" --megabytes "$megabytes"
  # What the generator (and the shape before) wrote reaches the disk before
  # anything is timed, instead of being written back during the runs.
  sync
  start_sim "$WORK/proto"
  echo "prototype: $pages pages, $(find "$WORK/proto" -type f | wc -l) files, $(du -sm "$WORK/proto" | cut -f1) MB on disk; served at $URL"

  # The baselines fetch exactly what the worker fetched, in the same order.
  run_capture --list "$WORK/list.txt" >/dev/null
  while IFS= read -r address; do
    printf 'url = "%s"\noutput = "%s"\n' "${address// /%20}" "$WORK/out/${address#"$URL"/}"
  done <"$WORK/list.txt" >"$WORK/curl.cfg"
  TMPDIR="$WORK/tmp" "$BENCH" --stage check --url "$URL" --list "$WORK/check.txt" >/dev/null 2>&1
  while IFS= read -r address; do
    printf 'url = "%s"\noutput = "/dev/null"\n' "${address// /%20}"
  done <"$WORK/check.txt" >"$WORK/check.cfg"

  local b c cb cc best_b= best_c= best_cb= best_cc=
  for i in $(seq "$RUNS"); do
    echo "run $i (load $(load))"
    b=$(run_baseline); echo "  baseline (curl + zip -n): $b"; best best_b "$b"
    c=$(run_capture); echo "  capture-and-pack:         $c"; best best_c "$c"
    # The fingerprint takes a fraction of a second: three pairs per run.
    for _ in 1 2 3; do
      cb=$(run_check_baseline); echo "  fingerprint baseline:     $cb"; best best_cb "$cb"
      cc=$(TMPDIR="$WORK/tmp" "$BENCH" --stage check --url "$URL" 2>/dev/null); echo "  fingerprint:              $cc"; best best_cc "$cc"
    done
  done
  stop_sim

  local lines
  lines=$(awk -v shape="$shape" -v b="$best_b" -v c="$best_c" -v cb="$best_cb" -v cc="$best_cc" '
    function f(s, k,   r) { if (match(s, k "=[0-9.]+")) return substr(s, RSTART + length(k) + 1, RLENGTH - length(k) - 1); return 0 }
    BEGIN {
      printf "%s: capture-and-pack / (curl + zip -n): %.3f s / %.3f s = %.2f (aim <= 0.70)\n", shape, f(c, "wall_s"), f(b, "wall_s"), f(c, "wall_s") / f(b, "wall_s")
      printf "%s: capture-and-pack / curl alone, same list over one connection: %.3f s / %.3f s = %.2f (aim <= 1.10)\n", shape, f(c, "wall_s"), f(b, "curl_s"), f(c, "wall_s") / f(b, "curl_s")
      printf "%s: archive / baseline archive: %d / %d = %.4f (aim <= 1.01)\n", shape, f(c, "archive"), f(b, "archive"), f(c, "archive") / f(b, "archive")
      printf "%s: capture peak memory: %.1f MB (aim <= 100)\n", shape, f(c, "peak_rss_mb")
      printf "%s: fingerprint / curl same list: %.3f s / %.3f s = %.2f (aim <= 1.00)\n", shape, f(cc, "wall_s"), f(cb, "wall_s"), f(cc, "wall_s") / f(cb, "wall_s")
    }')
  if [ -n "$UPLOAD" ]; then
    local u
    u=$(TMPDIR="$WORK/tmp" "$BENCH" --stage upload --archive "$WORK/tmp/brio_axure_pack_test_.zip" --runs "$RUNS" 2>"$WORK/upload.err") ||
      { cat "$WORK/upload.err" >&2; exit 1; }
    echo "  upload (best of $RUNS): $u"
    lines+=$'\n'$(awk -v shape="$shape" -v u="$u" '
      function f(s, k,   r) { if (match(s, k "=[0-9.]+")) return substr(s, RSTART + length(k) + 1, RLENGTH - length(k) - 1); return 0 }
      BEGIN { printf "%s: upload throughput / curl -F: %.1f MB/s / %.1f MB/s = %.2f (aim >= 0.90)\n", shape, f(u, "worker_mb_per_s"), f(u, "curl_mb_per_s"), f(u, "worker_mb_per_s") / f(u, "curl_mb_per_s") }')
  fi
  echo "$lines"
  SUMMARY+="$lines"$'\n'
  rm -rf "$WORK/proto" "$WORK/out" "$WORK/base.zip"
}

for shape in $SHAPES; do
  bench_shape "$shape"
done

if [ -n "$LARGE" ]; then
  echo "=== large images prototype, $LARGE MB"
  "$GEN" "$WORK/proto" --shape images --pages 800 --megabytes "$LARGE"
  start_sim "$WORK/proto"
  c=$(run_capture)
  echo "  capture-and-pack: $c"
  stop_sim
  SUMMARY+=$(awk -v m="$LARGE" -v c="$c" '
    function f(s, k) { if (match(s, k "=[0-9.]+")) return substr(s, RSTART + length(k) + 1, RLENGTH - length(k) - 1); return 0 }
    BEGIN { printf "large (%d MB): capture peak memory: %.1f MB (aim <= 100, flat with size); %.3f s\n", m, f(c, "peak_rss_mb"), f(c, "wall_s") }')$'\n'
  rm -rf "$WORK/proto"
fi

echo
echo "=== summary (load at the end: $(load))"
printf '%s' "$SUMMARY"
