#!/usr/bin/env bash
# The Windows program's whole road under Wine, as a user takes it:
#
#   scripts/windows-e2e.sh [--program EXE] [--prefix WINEPREFIX] [--screenshots DIR] [--out DIR] BUILD_DIR
#
# BUILD_DIR is what scripts/windows-build.sh made; EXE is the program to run
# (default BUILD_DIR/bin/BrioForAxure.exe, or an installed copy), WINEPREFIX
# a Wine prefix to run it in (default: a fresh one, removed after). The
# Linux stand-in service and preview simulator of the host's build
# (BRIO_HOST_BIN, default build/bin) serve on the ports the build fixes
# (8765 and 32767); the program runs with Qt's Windows platform under an X
# server (DISPLAY, or an Xvfb of its own) as a Wine user with a Chinese
# name under code page 1252, in English, and is driven with real key and
# mouse events (xdotool):
#
# 1. the login window shows; the demo account is typed and Enter pressed;
# 2. the team and project page shows; Apply is clicked;
# 3. the main view finds the preview; Upload is clicked; "Upload completed."
#    shows, and the stand-in holds every uploaded file with the bytes of the
#    sample prototype;
# 4. with another window over it, a request to the notify server's /notify
#    brings the program's window to the front;
# 5. WM_CLOSE (taskkill without /F) ends it by itself, its options saved.
#
# Which view shows is read from the window's pixels at points where the
# views differ. Pictures of each view go to OUT (default BUILD_DIR/wine/e2e)
# and, with --screenshots, to DIR. The exit status is 0 when every step
# passed; the steps and their outcome are printed and kept in OUT/summary.txt.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

program="" prefix="" shots="" out="" build=""
while [ $# -gt 0 ]; do
  case "$1" in
  --program) program="$2"; shift 2 ;;
  --prefix) prefix="$2"; shift 2 ;;
  --screenshots) shots="$2"; shift 2 ;;
  --out) out="$2"; shift 2 ;;
  -h | --help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  -*) echo "windows-e2e: unknown option $1" >&2; exit 2 ;;
  *) build="$1"; shift ;;
  esac
done
[ -n "$build" ] || build="$root/build-windows"
build="$(cd "$build" && pwd)"
program="${program:-$build/bin/BrioForAxure.exe}"
out="${out:-$build/wine/e2e}"
host_bin="${BRIO_HOST_BIN:-$root/build/bin}"
sample="$root/samples/prototype"
service_port=8765 preview_port=32767 notify_port=32760
demo_email="demo@example.com"

wine="${WINE:-}"
[ -n "$wine" ] || { command -v wine64 >/dev/null && wine=wine64; } || wine=/usr/lib/wine/wine64
wineserver="$(dirname "$(command -v "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
for tool in xdotool xwininfo xmessage import convert curl; do
  command -v "$tool" >/dev/null || { echo "windows-e2e: $tool is missing (xdotool, x11-utils, imagemagick, curl)" >&2; exit 2; }
done
for exe in brio-devserver preview-sim; do
  [ -x "$host_bin/$exe" ] || { echo "windows-e2e: no $host_bin/$exe (the host's build; set BRIO_HOST_BIN)" >&2; exit 2; }
done
[ -e "$program" ] || { echo "windows-e2e: no program at $program" >&2; exit 2; }

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in $service_port $preview_port $notify_port; do
  port_answers "$port" && { echo "windows-e2e: 127.0.0.1:$port is taken by another program; the build fixes it" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/brio-e2e.XXXXXX")"
pids=()
own_prefix=0
cleanup() {
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  [ -n "$prefix" ] && WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  [ "$own_prefix" = 1 ] && rm -rf "$prefix"
  rm -rf "$scratch"
}
trap cleanup EXIT

# No Mono or Gecko installers, no debug chatter, and no menu entries or
# folder links made in the host's home.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
wine_user="张三"
wine_lang=C.UTF-8
locale -a 2>/dev/null | grep -qix 'en_US\.utf-\{0,1\}8' && wine_lang=en_US.UTF-8
mkdir -p "$scratch/home"
run_wine() {
  HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" USER="$wine_user" LOGNAME="$wine_user" LANG="$wine_lang" LC_ALL="$wine_lang" "$@"
}

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 191 260); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; break; }
  done
  [ -n "${DISPLAY:-}" ] || { echo "windows-e2e: Xvfb did not start" >&2; exit 1; }
fi
if [ -z "$prefix" ]; then
  prefix="$scratch/prefix"
  own_prefix=1
  WINEPREFIX="$prefix" run_wine "$wine" wineboot --init >"$out/wineboot.log" 2>&1 || true
  WINEPREFIX="$prefix" "$wineserver" -w
fi
roaming="$prefix/drive_c/users/$wine_user/AppData/Roaming"

summary=()
failures=0
started=$SECONDS
step() { # what, command...
  local what=$1
  shift
  if "$@"; then
    summary+=("ok: $what")
    echo "windows-e2e: ok: $what"
  else
    summary+=("FAILED: $what")
    echo "windows-e2e: FAILED: $what"
    failures=$((failures + 1))
    return 1
  fi
}
wait_for() { # seconds command...
  local end=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.3
  done
  return 1
}
finish() {
  printf '%s\n' "${summary[@]}" "finished in $((SECONDS - started)) s" >"$out/summary.txt"
  echo "windows-e2e: finished in $((SECONDS - started)) s ($failures failed)"
  [ "$failures" -eq 0 ]
  exit $?
}

# The stand-ins. The preview simulator holds one script back for three
# seconds, so the upload's bar can be pictured while the files come.
"$host_bin/brio-devserver" --port "$service_port" --data "$scratch/service" >"$out/devserver.log" 2>&1 &
pids+=($!)
"$host_bin/preview-sim" --port "$preview_port" --root "$sample" --verbose --delay /resources/scripts/axure.js=3000 \
  >"$out/preview-sim.log" 2>&1 &
pids+=($!)
step "the stand-in service and the preview simulator answer" wait_for 20 bash -c \
  "(exec 3<>/dev/tcp/127.0.0.1/$service_port) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/$preview_port) 2>/dev/null" || finish
demo_password="$(sed -n 's/.* and the password \([^ ]*\)$/\1/p' "$out/devserver.log" | head -n 1)"
[ -n "$demo_password" ] || { step "the stand-in names the demo account's password" false; finish; }

mkdir -p "$scratch/work"
(cd "$scratch/work" && WINEPREFIX="$prefix" run_wine "$wine" "$program") >"$out/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

window=""
find_window() {
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"Brio": \("brioforaxure.exe"/ { print $1; exit }')"
  [ -n "$window" ]
}
step "the program's window appears" wait_for 60 find_window || finish

# The colour at one point of the window, as "r g b" (0-255).
pixel() {
  import -window "$window" "$scratch/now.png" 2>/dev/null || return 1
  convert "$scratch/now.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]\n" \
    info: 2>/dev/null
}
is_pink() { local r g b; read -r r g b < <(pixel "$1" "$2") || return 1; [ "$r" -gt 200 ] && [ "$g" -lt 120 ] && [ "$b" -lt 160 ]; }
is_white() { local r g b; read -r r g b < <(pixel "$1" "$2") || return 1; [ "$r" -gt 245 ] && [ "$g" -gt 245 ] && [ "$b" -gt 245 ]; }
is_dimmed() { local r g b; read -r r g b < <(pixel "$1" "$2") || return 1; [ "$r" -lt 240 ] && [ "$r" -gt 150 ] && [ "$r" = "$g" ]; }
# The views, told apart where they differ: the login view's logo and its
# button, the selection page's Apply (no logo above it), the main view's
# Upload, and the success dialog over the dimmed view.
login_shown() { is_pink 140 80 && is_pink 80 259; }
selection_shown() { is_white 140 80 && is_pink 80 249 && ! is_pink 80 198 && ! is_white 80 198; }
main_shown() { is_pink 80 198 && is_white 80 249 && is_white 20 300; }
success_shown() { is_dimmed 20 300 && is_white 60 170; }
picture() { import -window "$window" "$out/$1.png" 2>/dev/null && { [ -z "$shots" ] || cp "$out/$1.png" "$shots/$1.png"; }; }
[ -z "$shots" ] || mkdir -p "$shots"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

step "the login view shows" wait_for 60 login_shown || finish
picture login
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" || true
xdotool type --delay 20 "$demo_email"
xdotool key Tab
xdotool type --delay 20 "$demo_password"
xdotool key Return
step "typing the demo account and Enter sign in: the team and project page shows" wait_for 60 selection_shown || finish
sleep 1 # its lists are filled in: the picture shows them
picture select-team-and-project

click 80 249
step "Apply shows the main view" wait_for 30 main_shown || finish
step "the main view finds the preview" wait_for 30 grep -q 'document.js' "$out/preview-sim.log" || true
picture main-preview

click 80 198
uploading() { is_white 20 300 && ! is_pink 80 198; }
wait_for 10 uploading && picture uploading || true
step "Upload ends in \"Upload completed.\"" wait_for 90 success_shown || finish
picture upload-success
step "the stand-in service took the archive" grep -q 'importFromAxureHTML -> 200' "$out/devserver.log"
same_as_sample() {
  local site count=0 f
  site="$(find "$scratch/service/sites" -mindepth 2 -maxdepth 2 -name current -type d | head -n 1)"
  [ -n "$site" ] && [ -f "$site/start.html" ] || return 1
  while IFS= read -r f; do
    cmp -s "$site/$f" "$sample/$f" || { echo "windows-e2e: $f differs from the sample's"; return 1; }
    count=$((count + 1))
  done < <(cd "$site" && find . -type f -printf '%P\n')
  echo "windows-e2e: the published copy holds $count files, each as the sample has it"
  [ "$count" -ge 20 ]
}
step "every file it holds is the sample's, byte for byte" same_as_sample

# The dialog closed, another window over the program's; the notify
# server brings the program's back on top. X lists a window's children
# from the top down.
click 257 151
step "the dialog closes" wait_for 20 main_shown
xmessage -geometry 420x520+400+120 -name brio-cover "a window over the program's" >/dev/null 2>&1 &
cover=$!
pids+=("$cover")
above() { xwininfo -root -children 2>/dev/null | grep -E '"brio-cover"|"Brio": \("brioforaxure' | head -n 1 | grep -q "$1"; }
step "another window covers the program's" wait_for 20 above brio-cover
notify_status="$(curl -s -m 10 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$notify_port/notify?port=$preview_port" || true)"
step "the notify server answers /notify ($notify_status)" test "$notify_status" = 200
step "and the program's window comes to the front" wait_for 20 above '"Brio"'
kill "$cover" 2>/dev/null || true

options="$roaming/BrioForAxure/options.oco"
rm -f "$options"
(WINEPREFIX="$prefix" run_wine "$wine" taskkill /IM BrioForAxure.exe) >"$out/taskkill.log" 2>&1 || true
step "WM_CLOSE ends the program by itself" wait_for 60 bash -c "! kill -0 $program_pid 2>/dev/null"
cp "$options" "$out/options.oco" 2>/dev/null || true
step "its options are saved, with the project applied" grep -q '"HasUsed":"True"' "$options"
cp "$roaming/Logs/$(date +%Y-%m-%d).log" "$out/program-brio.log" 2>/dev/null || true
finish
