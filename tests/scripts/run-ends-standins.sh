#!/usr/bin/env bash
# The stand-ins that ./run.sh starts end with the program, however it ends:
# the program closes, Ctrl+C in the terminal (SIGINT to the whole process
# group), or SIGTERM to the script; a stand-in that was running before is
# left alone. brio_run is run as run.sh runs it, from a folder laid out like
# a checkout (the real stand-ins under build/bin, their data in a temporary
# folder), on free ports, with a program that needs no display.
#
#   run-ends-standins.sh SOURCE_DIR BRIO_DEVSERVER PREVIEW_SIM
set -euo pipefail
src=$(cd "$1" && pwd)
devserver=$(realpath "$2")
previewsim=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/brio-run-test.XXXXXX")
ours=() # every process this test started, ended at the end whatever happened
cleanup() {
  local p
  for p in "${ours[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for p in "${ours[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

root="$work/root"
mkdir -p "$root/build/bin" "$root/samples"
ln -s "$devserver" "$root/build/bin/brio-devserver"
ln -s "$previewsim" "$root/build/bin/preview-sim"
ln -s "$src/samples/prototype" "$root/samples/prototype"

# The program's stand-in: it notes the other children of the script (the
# stand-ins brio_run started), waits until both ports answer, says so, then
# closes or waits to be ended as the real program would.
cat >"$work/program" <<'EOF'
#!/usr/bin/env bash
set -u
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 100); do
  answers "$BRIO_DEVSERVER_PORT" && answers "$BRIO_PREVIEW_PORT" && break
  sleep 0.1
done
answers "$BRIO_DEVSERVER_PORT" && answers "$BRIO_PREVIEW_PORT" || exit 3
ps -o pid= --ppid "$PPID" | tr -d ' ' | grep -vx "$$" >"$CASE_DIR/standins" || true
echo $$ >"$CASE_DIR/up"
[ "$PROGRAM_MODE" = close ] && exit 0
exec sleep 300
EOF
chmod +x "$work/program"

free_port() {
  perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport'
}
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# A stand-in service already running on a port of its own.
"$devserver" --port 0 --data "$work/earlier-data" >"$work/earlier.log" 2>&1 &
earlier=$!
ours+=("$earlier")
earlier_port=
for _ in $(seq 100); do
  earlier_port=$(sed -n 's|^Brio stand-in service on http://127.0.0.1:\([0-9]*\) .*|\1|p' "$work/earlier.log")
  [ -n "$earlier_port" ] && break
  sleep 0.1
done
[ -n "$earlier_port" ] || { echo "the earlier stand-in did not start" >&2; cat "$work/earlier.log" >&2; exit 1; }

# name | how the program ends | what ends the script | its status | stand-ins it starts
cases=(
  "the program closes|close|-|0|2"
  "Ctrl+C in the terminal|wait|group-INT|130|2"
  "SIGTERM to the script|wait|TERM|143|2"
  "a stand-in service already running|close|-|0|1"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r case_name mode ending want_status want_started <<<"$c"
  n=$((n + 1))
  dir="$work/case$n"
  mkdir -p "$dir"
  devport=$(free_port)
  [ "$want_started" = 1 ] && devport=$earlier_port
  previewport=$(free_port)

  # In a subshell so that the script does not start with Ctrl+C ignored, as
  # a plain background command would; in a session of its own so that the
  # signal can go to its whole group as a terminal sends it.
  (cd "$root" && BRIO_DEVSERVER_PORT=$devport BRIO_PREVIEW_PORT=$previewport BRIO_PROGRAM="$work/program" \
    CASE_DIR="$dir" PROGRAM_MODE=$mode exec setsid bash -c 'set -euo pipefail; source "$1"; brio_run' \
    bash "$src/scripts/common.sh") >"$dir/log" 2>&1 &
  script=$!
  ours+=("$script")

  for _ in $(seq 300); do
    [ -s "$dir/up" ] || ! kill -0 "$script" 2>/dev/null && break
    sleep 0.1
  done
  if [ ! -s "$dir/up" ]; then
    fail "the program did not see both stand-ins answer"
    cat "$dir/log" >&2
    kill -KILL -- "-$script" 2>/dev/null || true
    wait "$script" 2>/dev/null || true
    continue
  fi
  mapfile -t standins <"$dir/standins"
  ours+=("${standins[@]}" "$(cat "$dir/up")")
  [ "${#standins[@]}" -eq "$want_started" ] || fail "started ${#standins[@]} stand-ins (${standins[*]}), expected $want_started"

  case "$ending" in
  group-INT) kill -INT -- "-$script" ;;
  TERM) kill -TERM "$script" ;;
  esac
  status=0
  wait "$script" || status=$?
  [ "$status" -eq "$want_status" ] || fail "the script ended with $status, expected $want_status"

  # The script waits for what it ends: by now all of it is gone.
  for p in "${standins[@]}" "$(cat "$dir/up")"; do
    if kill -0 "$p" 2>/dev/null; then
      fail "process $p ($(ps -o args= -p "$p" || true)) outlived the script"
    fi
  done
  if [ "$want_started" = 2 ] && answers "$devport"; then fail "the stand-in service's port $devport still answers"; fi
  if answers "$previewport"; then fail "the preview simulator's port $previewport still answers"; fi
  if ! kill -0 "$earlier" 2>/dev/null || ! answers "$earlier_port"; then
    fail "the stand-in service that was running before is gone"
  fi
  [ "$failures" -eq 0 ] || cat "$dir/log" >&2
done

[ "$failures" -eq 0 ] && echo "all ${#cases[@]} cases passed"
exit "$((failures > 0))"
