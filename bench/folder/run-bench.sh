#!/usr/bin/env bash
# Uploading an export folder against capturing it from the preview simulator,
# on the 800-page "scripts" prototype (or --pages N): fingerprint and
# capture-and-pack, best of --runs (default 3), with a zip of it besides.
#
# Usage: bench/folder/run-bench.sh [--runs N] [--pages N]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=3
PAGES=800
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) RUNS=$2; shift 2 ;;
  --pages) PAGES=$2; shift 2 ;;
  -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
cmake --build build -j2 --target capture-gen folder-bench BrioNotifyServer >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
build/bin/capture-gen "$WORK/proto" --shape scripts --pages "$PAGES" >/dev/null
(cd "$WORK/proto" && zip -qr "$WORK/proto.zip" .)
build/bin/folder-bench --root "$WORK/proto" --zip "$WORK/proto.zip" --runs "$RUNS"
