#!/usr/bin/env bash
# Runs the Windows build under Wine:
#
#   scripts/windows-test.sh [BUILD_DIR] [--only NAME]... [--code-page 936|1252]... [--no-program] [--no-tests]
#
# BUILD_DIR is what scripts/windows-build.sh made (default build-windows/).
#
# Everything runs once for each code page (both by default): a Wine user
# with a Chinese name under the Chinese ANSI code page (936, the host's
# zh_CN.UTF-8 locale), and the same user under the Western one (1252, as on
# an English Windows; the en_US.UTF-8 locale, or C.UTF-8), so the folders,
# the code page conversions and the template paths meet non-ASCII text the
# code page holds and text it lacks.
#
# 1. Every test executable (BUILD_DIR/bin/test_*.exe, and the fuzz targets'
#    replays) under wine64, each in a Wine prefix of its own (a copy of one
#    made fresh for this run) with QT_QPA_PLATFORM=offscreen (set in the
#    prefix's registry: Wine passes no QT_* variable of the host). An X
#    server (Xvfb) is there for the programs the tests start with real
#    windows.
# 2. The program itself, in a prefix of its own under Xvfb with Qt's Windows
#    platform: it starts and writes its log under the Wine user's roaming
#    folder, shows its login window (a screenshot, BUILD_DIR/wine/login.png),
#    takes the single-instance lock (a second copy ends at once and the first
#    runs on), and on WM_CLOSE (taskkill without /F) saves its options and
#    ends by itself.
#
# The summary goes to standard output and BUILD_DIR/wine/summary.txt, each
# executable's output to BUILD_DIR/wine/CODEPAGE/NAME.log. The exit status is 0 when
# everything passed. WINE (default wine64, or /usr/lib/wine/wine64) and
# BRIO_WINE_TIMEOUT (seconds per test executable, default 1200) may be set;
# BRIO_WINE_GTEST_FILTER runs only the tests it names (a gtest filter).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

build="$root/build-windows"
only=()
code_pages=()
run_tests=1
run_program=1
while [ $# -gt 0 ]; do
  case "$1" in
  --only) only+=("$2"); shift 2 ;;
  --no-program) run_program=0; shift ;;
  --no-tests) run_tests=0; shift ;;
  --code-page) code_pages+=("$2"); shift 2 ;;
  -h | --help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  -*) echo "windows-test: unknown option $1" >&2; exit 2 ;;
  *) build="$1"; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
[ ${#code_pages[@]} -gt 0 ] || code_pages=(936 1252)
for cp in "${code_pages[@]}"; do
  case "$cp" in 936 | 1252) ;; *) echo "windows-test: no Wine set-up for code page $cp (936 or 1252)" >&2; exit 2 ;; esac
done
bin="$build/bin"
out="$build/wine"
timeout_s="${BRIO_WINE_TIMEOUT:-1200}"

wine="${WINE:-}"
if [ -z "$wine" ]; then
  if command -v wine64 >/dev/null; then wine=wine64
  elif [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
  fi
fi
[ -n "$wine" ] || { echo "windows-test: wine64 not found (Debian package wine64)" >&2; exit 2; }
wineserver="$(dirname "$(command -v "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
command -v Xvfb >/dev/null || { echo "windows-test: Xvfb not found (Debian package xvfb)" >&2; exit 2; }
[ -e "$bin/BrioForAxure.exe" ] || { echo "windows-test: no $bin/BrioForAxure.exe (scripts/windows-build.sh)" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/brio-wine.XXXXXX")"
xvfb_pid=""
cleanup() {
  for prefix in "$scratch"/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# No Mono or Gecko installers, no Wine debug chatter. A Wine user with a
# Chinese name; the code page comes from the locale Wine is started in.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
wine_user="张三"
has_locale() { locale -a 2>/dev/null | grep -qix "${1%.UTF-8}\.utf-\{0,1\}8"; }
locale_of_code_page() {
  case "$1" in
  936) has_locale zh_CN.UTF-8 && echo zh_CN.UTF-8 ;;
  1252) if has_locale en_US.UTF-8; then echo en_US.UTF-8; else echo C.UTF-8; fi ;;
  esac
}
for cp in "${code_pages[@]}"; do
  [ -n "$(locale_of_code_page "$cp")" ] || {
    echo "windows-test: code page $cp needs the host's zh_CN.UTF-8 locale (Debian package locales, then locale-gen)" >&2
    exit 1
  }
done
wine_lang=C.UTF-8
# Wine's home (menu entries, folder links, caches) is a scratch folder,
# never the host user's.
mkdir -p "$scratch/home"
run_wine() {
  HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" USER="$wine_user" LOGNAME="$wine_user" LANG="$wine_lang" LC_ALL="$wine_lang" "$@"
}
# Wine keeps the host's QT_* variables from Windows programs: they go
# into the prefix's user environment in the registry instead.
set_wine_env() { # prefix name value
  WINEPREFIX="$1" run_wine "$wine" reg add 'HKCU\Environment' /v "$2" /d "$3" /f >/dev/null 2>&1
}

# The X server of the windows that tests and the program open.
display=""
for n in $(seq 90 190); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    display=$n
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "windows-test: Xvfb did not start" >&2; cat "$out/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

started=$SECONDS
summary=()
failures=0

for code_page in "${code_pages[@]}"; do
wine_lang="$(locale_of_code_page "$code_page")"
cpout="$out/$code_page"
mkdir -p "$cpout"
summary+=("code page $code_page ($wine_lang):")
# One fresh prefix; each run gets a copy of it.
template_started=$SECONDS
template="$scratch/template-$code_page"
WINEPREFIX="$template" run_wine "$wine" wineboot --init >"$cpout/wineboot.log" 2>&1 || true
WINEPREFIX="$template" "$wineserver" -w
[ -d "$template/drive_c/users/$wine_user" ] || { echo "windows-test: the Wine prefix has no user $wine_user" >&2; cat "$cpout/wineboot.log" >&2; exit 1; }
# The code page the programs will see is the one asked for, or nothing
# here tests what it claims to.
acp="$(WINEPREFIX="$template" run_wine "$wine" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  tr -d '\r' | awk '$1 == "ACP" { print $3 }')"
[ "$acp" = "$code_page" ] || { echo "windows-test: the Wine prefix made in $wine_lang has code page ${acp:-unknown}, not $code_page" >&2; exit 1; }
# A crash ends the program at once and counts as its failure, instead of
# starting a debugger that waits for someone at a console.
WINEPREFIX="$template" run_wine "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /f >/dev/null 2>&1 || true
# Qt's offscreen platform on Windows reads fonts from one folder (it asks
# no font service): the fonts the Linux tests draw with, DejaVu for Latin
# text and Droid Sans Fallback for Chinese and Japanese (without it the
# views' texts in those languages are drawn as empty boxes of other widths).
fontdir="${QT_QPA_FONTDIR:-}"
if [ -z "$fontdir" ] && [ -d "$scratch/fonts" ]; then
  fontdir="$scratch/fonts"
elif [ -z "$fontdir" ]; then
  fontdir="$scratch/fonts"
  mkdir -p "$fontdir"
  for font in /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf \
    /usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf; do
    [ -e "$font" ] && cp "$font" "$fontdir/"
  done
  [ -e "$fontdir/DroidSansFallbackFull.ttf" ] && rm -f "$fontdir/DroidSansFallback.ttf"
  ls "$fontdir"/*.ttf >/dev/null 2>&1 || fontdir=""
fi
[ -n "$fontdir" ] && set_wine_env "$template" QT_QPA_FONTDIR "Z:${fontdir//\//\\}"
WINEPREFIX="$template" "$wineserver" -w
echo "windows-test: Wine prefix made in $((SECONDS - template_started)) s (user $wine_user, $wine_lang, code page $code_page)"
# Called in a command substitution (a subshell): the name is made unique
# by mktemp, not by a counter that the subshell would forget.
new_prefix() {
  local p
  p="$(mktemp -d "$scratch/prefix-$code_page-XXXXXX")"
  rmdir "$p"
  cp -a "$template" "$p"
  echo "$p"
}

# The tests a log marks FAILED or SKIPPED, each once: "[  FAILED  ] Name (5 ms)",
# or for a parameterised one "[  FAILED  ] Suite/Name/case, where GetParam() = ... (5 ms)".
tests_marked() {
  sed -n "s/^\\[  $1 *\\] \\([A-Za-z_][A-Za-z_0-9\\/.]*\\)\\(, where .*\\)\\{0,1\\} ([0-9]* ms)\$/\\1/p" "$2" | sort -u
}

if [ "$run_tests" = 1 ]; then
  # The fuzz targets replay their seeds and mutations of them, as in ctest.
  mapfile -t tests < <(find "$bin" -maxdepth 1 \( -name 'test_*.exe' -o -name 'fuzz_*.exe' \) | sort)
  total_pass=0 total_fail=0 total_skip=0 exe_pass=0
  for exe in "${tests[@]}"; do
    name="$(basename "$exe" .exe)"
    if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
    prefix="$(new_prefix)"
    set_wine_env "$prefix" QT_QPA_PLATFORM offscreen
    work="$scratch/work-$name"
    mkdir -p "$work"
    args=()
    case "$name" in
    fuzz_profile) args=("$root/tests/fuzz/corpus/profile" 1000) ;;
    fuzz_*) args=("$root/tests/fuzz/corpus/${name#fuzz_}" 2000) ;;
    test_*) [ -z "${BRIO_WINE_GTEST_FILTER:-}" ] || args=("--gtest_filter=$BRIO_WINE_GTEST_FILTER") ;;
    esac
    t0=$SECONDS
    set +e
    (cd "$work" && WINEPREFIX="$prefix" run_wine timeout -k 10 "$timeout_s" "$wine" "$exe" \
      ${args[@]+"${args[@]}"}) >"$cpout/$name.log" 2>&1
    rc=$?
    set -e
    WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix" "$work"
    log="$cpout/$name.log"
    tr -d '\r' <"$log" >"$log.tmp" && mv "$log.tmp" "$log"
    # Counted test by test, so that a run that dies half way still counts
    # what it finished.
    passed="$(grep -c '^\[       OK \] ' "$log" || true)"
    failed="$(tests_marked FAILED "$log" | wc -l)"
    skipped="$(tests_marked SKIPPED "$log" | wc -l)"
    last_run="$(sed -n 's/^\[ RUN      \] //p' "$log" | tail -n 1)"
    ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)"
    if [[ "$name" == fuzz_* ]] && grep -q 'mutations ran' "$log"; then
      ran=1
      [ "$rc" -eq 0 ] && passed=1 || failed=1
    fi
    passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
    total_pass=$((total_pass + passed)) total_fail=$((total_fail + failed)) total_skip=$((total_skip + skipped))
    if [ "$rc" -eq 0 ] && [ -n "$ran" ]; then
      verdict=passed
      exe_pass=$((exe_pass + 1))
    elif [ -z "$ran" ]; then
      verdict="did not finish (exit $rc$([ "$rc" = 124 ] && echo ", timed out after $timeout_s s")${last_run:+, in $last_run})"
      failures=$((failures + 1))
    else
      verdict="failed (exit $rc)"
      failures=$((failures + 1))
    fi
    line="$name: $verdict; $passed passed, $failed failed, $skipped skipped in $((SECONDS - t0)) s"
    echo "windows-test: [$code_page] $line"
    summary+=("  $line")
    while read -r t; do summary+=("      failed: $t"); echo "    failed: $t"; done < <(tests_marked FAILED "$log")
    while read -r t; do summary+=("      skipped: $t"); done < <(tests_marked SKIPPED "$log")
  done
  summary+=("  test executables: $exe_pass of ${#tests[@]} passed; tests: $total_pass passed, $total_fail failed, $total_skip skipped")
fi

# A Windows path of a host path (Wine's drive Z: is the host's root).
winpath() { local p="${1//\//\\}"; echo "Z:$p"; }
user_dir='C:\users\'"$wine_user"
# The folders a run may open files in: the programs' folder, Windows' own
# (Wine keeps part of it in its data and font folders), the user's data
# and temporary folders, and the fonts given to the offscreen platform.
allowed_dirs() {
  echo "$(winpath "$bin")"
  echo 'C:\windows'
  echo 'Z:\usr\share\wine'
  echo 'Z:\usr\share\fonts'
  echo "$user_dir\\AppData"
  echo "$user_dir\\Temp"
  [ -n "$fontdir" ] && winpath "$fontdir"
  return 0
}
file_access_ok() { # trace exe [more allowed folders...]
  local trace=$1 exe=$2
  shift 2
  local dirs
  mapfile -t dirs < <(allowed_dirs)
  perl "$here/windows-file-trace.pl" "$trace" "$exe" "${dirs[@]}" "$@" | tee "$trace.check"
  [ "${PIPESTATUS[0]}" -eq 0 ]
}
probe_names=(libcurl.dll libcurl-4.dll libcurl-x64.dll BrioNotifyServer.dll)
plant_probes() { # folders...
  local dir name
  for dir in "$@"; do
    mkdir -p "$dir"
    for name in "${probe_names[@]}"; do cp "$bin/probe/BrioLoadProbe.dll" "$dir/$name"; done
  done
}
no_probe_loaded() { # folders...
  local dir name loaded=0
  for dir in "$@"; do
    for name in "${probe_names[@]}"; do
      [ -e "$dir/$name.loaded" ] && { echo "windows-test: $dir/$name was loaded"; loaded=1; }
    done
  done
  [ "$loaded" = 0 ]
}

# A sign-in and an upload of the whole program in-process (the real main
# window against the stand-in service and the preview simulator serving
# the sample prototype), its file accesses traced.
flow_check() {
  local prefix
  prefix="$(new_prefix)"
  set_wine_env "$prefix" QT_QPA_PLATFORM offscreen
  local work="$scratch/work-flow"
  mkdir -p "$work"
  local trace="$cpout/flow-trace.txt" rc=0
  (cd "$work" && WINEPREFIX="$prefix" WINEDEBUG=+pid,trace+file run_wine timeout -k 10 "$timeout_s" "$wine" \
    "$bin/test_Views.exe" --gtest_filter=ProgramFlowTest.SignInChooseUploadSwitchAccountAndRestart) \
    >"$cpout/flow.log" 2>"$trace" || rc=$?
  WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  local ok=1
  if [ "$rc" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$cpout/flow.log"; then
    summary+=("    ok: a sign-in, a choice and an upload pass")
  else
    summary+=("    FAILED: a sign-in, a choice and an upload (exit $rc, $cpout/flow.log)")
    ok=0
  fi
  # The preview simulator runs in the same process and serves the sample.
  if file_access_ok "$trace" test_Views.exe "$(winpath "$root/samples/prototype")"; then
    summary+=("    ok: they opened no OpenSSL configuration and nothing outside the allowed folders")
  else
    summary+=("    FAILED: they opened an OpenSSL configuration or files outside the allowed folders ($trace.check)")
    ok=0
  fi
  echo "windows-test: [$code_page] sign-in and upload traced: $(tail -n +1 "$trace.check" | tr '\n' ' ')"
  rm -rf "$prefix" "$work"
  [ "$ok" = 1 ]
}

# The program, as a user starts it.
program_check() {
  local ok=1
  local prefix
  prefix="$(new_prefix)"
  local roaming="$prefix/drive_c/users/$wine_user/AppData/Roaming"
  local log_file
  log_file="$roaming/Logs/$(date +%Y-%m-%d).log"
  local work="$scratch/work-program"
  mkdir -p "$work"
  check() {
    local what=$1
    shift
    if "$@"; then
      summary+=("    ok: $what")
      echo "windows-test: [$code_page] ok: $what"
    else
      summary+=("    FAILED: $what")
      echo "windows-test: [$code_page] FAILED: $what"
      ok=0
    fi
  }
  wait_for() { # seconds, command...
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
      "$@" && return 0
      sleep 0.5
    done
    return 1
  }
  has_start_line() { [ -f "$log_file" ] && grep -q "Info: application start\." "$log_file"; }
  has_window() { xwininfo -root -tree 2>/dev/null | grep -q '"BrioForAxure.exe"\|"Brio'; }

  # Libraries of the names the program loads, planted in the folder it is
  # started from and in a folder on PATH: none may be loaded.
  plant_probes "$work" "$work/on-path"
  # Its file accesses are traced (Wine's file channel) and checked below.
  (cd "$work" && WINEPREFIX="$prefix" WINEPATH="$(winpath "$work/on-path")" WINEDEBUG=+pid,trace+file \
    run_wine "$wine" "$bin/BrioForAxure.exe") >"$cpout/program.log" 2>"$cpout/program-trace.txt" &
  local first=$!
  check "the program starts and logs under the roaming folder ($log_file)" wait_for 60 has_start_line
  check "its window appears" wait_for 60 has_window
  # The login window draws its first frame; then the picture is taken.
  sleep 5
  if command -v import >/dev/null; then
    # The window itself where X knows it by its title, else the screen.
    local window_id
    window_id="$(xwininfo -name Brio 2>/dev/null | awk '/Window id:/ { print $4; exit }')"
    import -window "${window_id:-root}" "$cpout/login.png" 2>/dev/null || import -window root "$cpout/login.png" 2>/dev/null || true
    colours="$(convert "$cpout/login.png" -format %k info: 2>/dev/null || echo 0)"
    check "the login window shows (screenshot $cpout/login.png, $colours colours)" test "${colours:-0}" -gt 16
  fi
  xwininfo -root -tree >"$cpout/windows.txt" 2>&1 || true
  check "the first copy still runs" kill -0 "$first"

  # A second copy finds the lock and leaves at once.
  local second_rc=0
  (cd "$work" && WINEPREFIX="$prefix" run_wine timeout 60 "$wine" "$bin/BrioForAxure.exe") >"$cpout/program-second.log" 2>&1 ||
    second_rc=$?
  check "a second copy ends at once with status 0 (it ended with $second_rc)" test "$second_rc" -eq 0
  check "the first copy runs on" kill -0 "$first"

  # WM_CLOSE, as Windows sends it at logoff or from the task manager: the
  # program saves its options and ends by itself.
  local options="$roaming/BrioForAxure/options.oco"
  rm -f "$options"
  (cd "$work" && WINEPREFIX="$prefix" run_wine "$wine" taskkill /IM BrioForAxure.exe) >"$cpout/taskkill.log" 2>&1 || true
  local first_rc=0
  if wait_for 30 bash -c "! kill -0 $first 2>/dev/null"; then
    wait "$first" || first_rc=$?
    check "WM_CLOSE ends the program by itself (status $first_rc)" test "$first_rc" -eq 0
  else
    check "WM_CLOSE ends the program by itself" false
    kill "$first" 2>/dev/null || true
  fi
  check "it saved its options on WM_CLOSE ($options)" test -s "$options"
  check "no library planted in its working folder or on PATH was loaded" no_probe_loaded "$work" "$work/on-path"
  check "it opened no OpenSSL configuration and nothing outside its folder, Windows' and the user's data and temporary folders" \
    file_access_ok "$cpout/program-trace.txt" BrioForAxure.exe
  cp "$log_file" "$cpout/program-brio.log" 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$prefix" "$work"
  [ "$ok" = 1 ]
}

if [ "$run_tests" = 1 ] && [ -e "$bin/test_Views.exe" ]; then
  summary+=("  what a sign-in and an upload open:")
  if ! flow_check; then failures=$((failures + 1)); fi
fi
if [ "$run_program" = 1 ]; then
  summary+=("  program under Xvfb with the Windows platform:")
  if ! program_check; then failures=$((failures + 1)); fi
fi
rm -rf "$template"
done

# The whole road of a user: sign in, apply, upload, the notify server, close.
if [ "$run_program" = 1 ]; then
  summary+=("the program's whole road, driven by keys and clicks (scripts/windows-e2e.sh):")
  set +e
  bash "$here/windows-e2e.sh" --out "$out/e2e" "$build" 2>&1 | tee "$out/e2e.log"
  e2e_rc=${PIPESTATUS[0]}
  set -e
  if [ -f "$out/e2e/summary.txt" ]; then
    while IFS= read -r line; do summary+=("  $line"); done <"$out/e2e/summary.txt"
  else
    summary+=("  FAILED: it did not run (exit $e2e_rc, $out/e2e.log)")
  fi
  [ "$e2e_rc" -eq 0 ] || failures=$((failures + 1))
fi

printf '%s\n' "${summary[@]}" >"$out/summary.txt"
echo "windows-test: summary ($out/summary.txt):"
printf '  %s\n' "${summary[@]}"
echo "windows-test: finished in $((SECONDS - started)) s"
[ "$failures" -eq 0 ]
