#!/usr/bin/env bash
# The Windows packages, end to end under Wine:
#
#   scripts/windows-install-test.sh [BUILD_DIR] [--prefix PREFIX]
#
# BUILD_DIR is what scripts/windows-build.sh made (default build-windows/);
# PREFIX, the toolchain prefix, defaults as for windows-build.sh. The
# packages are made first (scripts/windows-package.sh, into
# BUILD_DIR/package), then checked:
#
# 1. The portable zip holds the program, its module, every DLL they and
#    Qt's plugins import from BUILD_DIR/bin, and nothing of the tests,
#    stand-ins, probes or fuzz targets. The program's manifest (resource 1
#    of type 24) asks for the user's own rights, names Windows 10 and 11,
#    takes long paths and is per-monitor aware; the stand-ins carry theirs.
# 2. In a fresh Wine prefix of its own (a user named 张三, code page 936,
#    an X server of its own, the host's home folder out of reach), the
#    setup installs silently for the user: the files, the Start-menu
#    shortcut and the Apps & features key are checked; again over itself,
#    keeping the user's data and removing a file the older copy listed; and
#    again while the program runs, which must end by itself through WM_CLOSE,
#    having saved its options, and be replaced. The uninstaller named by the
#    key then removes everything of the program and keeps the user's data.
# 3. For everyone on the computer (/AllUsers) into a folder of one's own
#    choice (/D=, with a blank and Chinese in it): the machine's key and
#    Start menu, and the uninstall.
# 4. Signing, with a self-signed code-signing certificate made for the run:
#    osslsigncode verify accepts the setup, the program, its module and the
#    installed uninstaller, the third-party DLLs stay unsigned, and the pass
#    phrase shows in no output and no file.
#
# Sizes and times are printed with the summary (standard output and
# BUILD_DIR/wine-install/summary.txt; logs beside it). The exit status is 0
# when everything passed. WINE may name wine64.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

build="$root/build-windows"
prefix="${BRIO_WINDOWS_PREFIX:-$HOME/.cache/brio-windows}"
while [ $# -gt 0 ]; do
  case "$1" in
  --prefix) prefix="$2"; shift 2 ;;
  -h | --help) sed -n '2,34p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  -*) echo "windows-install-test: unknown option $1" >&2; exit 2 ;;
  *) build="$1"; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
out="$build/wine-install"
triple=x86_64-w64-mingw32

wine="${WINE:-}"
if [ -z "$wine" ]; then
  if command -v wine64 >/dev/null; then wine=wine64
  elif [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
  fi
fi
[ -n "$wine" ] || { echo "windows-install-test: wine64 not found (Debian package wine64)" >&2; exit 2; }
wineserver="$(dirname "$(command -v "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
for tool in Xvfb xwininfo makensis osslsigncode openssl unzip iconv "$triple-windres"; do
  command -v "$tool" >/dev/null || { echo "windows-install-test: $tool not found (test.sh installs what the run needs)" >&2; exit 2; }
done
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\{0,1\}8' ||
  { echo "windows-install-test: the host's zh_CN.UTF-8 locale is missing (Debian package locales, then locale-gen)" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/brio-install.XXXXXX")"
wpfx="$scratch/prefix"
xvfb_pid=""
cleanup() {
  [ -d "$wpfx" ] && WINEPREFIX="$wpfx" "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

summary=()
failures=0
check() { # what, command...
  local what=$1
  shift
  if "$@"; then
    summary+=("  ok: $what")
    echo "windows-install-test: ok: $what"
  else
    summary+=("  FAILED: $what")
    echo "windows-install-test: FAILED: $what"
    failures=$((failures + 1))
  fi
}
section() { summary+=("$1"); echo "windows-install-test: $1"; }
wait_for() { # seconds, command...
  local end=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds_since() { local ms=$(($(now_ms) - $1)); printf '%d.%01d s' $((ms / 1000)) $((ms % 1000 / 100)); }
kib() { echo "$(( ($(stat -c %s "$1") + 512) / 1024 )) KiB"; }

# ------------------------------------------------------------ the packages
section "packages:"
package_rc=0
env -u BRIO_SIGN_CERT -u BRIO_SIGN_PASS -u BRIO_SIGN_TIMESTAMP bash "$here/windows-package.sh" "$prefix" "$build" \
  >"$out/package.log" 2>&1 || package_rc=$?
check "windows-package.sh makes the packages (status $package_rc, $out/package.log)" test "$package_rc" -eq 0
[ "$package_rc" -eq 0 ] || { tail -n 30 "$out/package.log"; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
setup="$build/package/BrioForAxure-$version-setup.exe"
zip_file="$build/package/BrioForAxure-$version-portable.zip"
check "without a certificate it says the files stay unsigned" grep -q 'not signed' "$out/package.log"
figures=("setup $(kib "$setup")" "portable zip $(kib "$zip_file")")

# ------------------------------------------------- what the folder holds
section "the program's folder:"
portable="$scratch/portable"
mkdir -p "$portable"
unzip -q "$zip_file" -d "$portable"
pdir="$portable/Brio for Axure"
(cd "$pdir" && find . -type f | sed 's|^\./||' | sort) >"$out/zip-files.txt"
has_all() { local f; for f in "$@"; do grep -qxF "$f" "$out/zip-files.txt" || { echo "  missing: $f"; return 1; }; done; }
check "the zip holds the program, its module, libcurl, Qt's Windows platform, SVG and style plugins and the note" \
  has_all BrioForAxure.exe BrioNotifyServer.dll libcurl.dll platforms/qwindows.dll imageformats/qsvg.dll \
  iconengines/qsvgicon.dll Portable.txt
check "and nothing for developers (tests, stand-ins, probes, fuzz targets, the offscreen platform, Qt's test library)" \
  bash -c "! grep -Ei '(^|/)(test_|fuzz_|brio-|preview-sim|qoffscreen|Qt6Test)|^probe/' '$out/zip-files.txt'"
# Every DLL that anything in the folder imports and BUILD_DIR/bin has is in
# the folder too (what bin lacks is Windows' own).
imports_met() {
  local pe name missing=0
  while IFS= read -r -d '' pe; do
    while read -r name; do
      if [ -n "$(find "$build/bin" -maxdepth 1 -iname "$name" -print -quit)" ] &&
        [ -z "$(find "$pdir" -maxdepth 1 -iname "$name" -print -quit)" ]; then
        echo "  ${pe#"$pdir"/} imports $name, which the folder lacks"
        missing=1
      fi
    done < <("$triple-objdump" -p "$pe" | awk '/DLL Name:/ { print $3 }')
  done < <(find "$pdir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [ "$missing" = 0 ]
}
check "every DLL the program, its module, libcurl and the plugins import is beside them" imports_met
check "the note says the portable copy keeps its data in the user's folders" grep -q 'APPDATA%\\BrioForAxure' "$pdir/Portable.txt"

# The manifest Windows reads at the start: resource 1 of type 24.
manifest_of() { # exe: its manifest's text, or nothing
  "$triple-windres" -i "$1" -O rc 2>/dev/null | grep -q '^1 24 ' || return 0
  strings -w -n 8 "$1" | tr -d '\r' | sed -n '/<assembly/,/<\/assembly>/p'
}
manifest_has() { # exe, patterns... (a leading ! for what must be absent)
  local text pattern
  text="$(manifest_of "$1")"
  shift
  [ -n "$text" ] || { echo "  no manifest resource (1, type 24)"; return 1; }
  for pattern in "$@"; do
    if [[ "$pattern" == !* ]]; then
      grep -q -- "${pattern#!}" <<<"$text" && { echo "  has ${pattern#!}"; return 1; }
    else
      grep -q -- "$pattern" <<<"$text" || { echo "  lacks $pattern"; return 1; }
    fi
  done
  return 0
}
common=('level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '<longPathAware[^>]*>true<' '!activeCodePage')
check "the program's manifest: the user's rights, Windows 10 and 11, long paths, per-monitor scaling as Qt sets it, the system's code page" \
  manifest_has "$pdir/BrioForAxure.exe" "${common[@]}" '<dpiAwareness[^>]*>PerMonitorV2<' '<dpiAware[^>]*>true/pm<'
for tool in brio-devserver preview-sim; do
  if [ -e "$build/bin/$tool.exe" ]; then
    check "$tool.exe's manifest: the user's rights, Windows 10 and 11, long paths" manifest_has "$build/bin/$tool.exe" "${common[@]}"
  fi
done

# ------------------------------------------------------------- Wine set-up
# No Mono or Gecko installers, no debug chatter, and no menu entries,
# folder links or caches made in the host's home: Wine's and the X
# server's home is a scratch folder.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64 WINEPREFIX="$wpfx"
wine_user="张三"
wine_lang="$(locale -a | grep -ix 'zh_CN\.utf-\{0,1\}8' | head -n 1)"
mkdir -p "$scratch/home"
in_scratch_home() {
  HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" "$@"
}
run_wine() { in_scratch_home env USER="$wine_user" LOGNAME="$wine_user" LANG="$wine_lang" LC_ALL="$wine_lang" "$@"; }
display=""
for n in $(seq 120 220); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  env HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home/.cache" Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp \
    >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 5 test -e "/tmp/.X11-unix/X$n" || true
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=$n; break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "windows-install-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
run_wine "$wine" wineboot --init >"$out/wineboot.log" 2>&1 || true
"$wineserver" -w
user_dir="$wpfx/drive_c/users/$wine_user"
[ -d "$user_dir" ] || { echo "windows-install-test: the Wine prefix has no user $wine_user" >&2; exit 1; }
run_wine "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
"$wineserver" -w
roaming="$user_dir/AppData/Roaming"
data="$roaming/BrioForAxure"

# A Windows path on drive C: as a host path.
host_path() { local p="${1#C:\\}"; echo "$wpfx/drive_c/${p//\\//}"; }
# Waits for every process of the prefix to end, for a minute at most: what
# still runs then is a failure, ended so that the next step starts clean.
settle() { # log
  timeout 60 "$wineserver" -w && return 0
  echo "processes still running a minute later: ended" >>"$1"
  "$wineserver" -k
  return 1
}
# Runs a Windows program and waits for it and everything it started (an
# uninstaller's copy of itself, say); ran_for is how long the program took.
ran_for=""
run_windows() { # log, program, arguments...
  local log=$1 rc=0 t0
  shift
  t0=$(now_ms)
  run_wine timeout -k 10 300 "$wine" "$@" >>"$log" 2>&1 || rc=$?
  ran_for="$(seconds_since "$t0")"
  settle "$log" || [ "$rc" -ne 0 ] || rc=124
  return "$rc"
}
key_user='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrioForAxure'
key_machine='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrioForAxure'
declare -A key=()
read_key() { # key: fills key[NAME]=value; fails when the key is missing
  key=()
  local text line
  text="$(run_wine "$wine" reg query "$1" 2>/dev/null | iconv -f CP936 -t UTF-8 | tr -d '\r')" || return 1
  [ -n "$text" ] || return 1
  while IFS= read -r line; do
    [[ "$line" =~ ^\ +([A-Za-z]+)\ +(REG_[A-Z_]+)\ +(.*)$ ]] || continue
    key[${BASH_REMATCH[1]}]="${BASH_REMATCH[3]}"
  done <<<"$text"
  [ ${#key[@]} -gt 0 ]
}
key_missing() { ! read_key "$1"; }

# What the setup puts into a folder: the zip's files but the note, the list
# it keeps and the uninstaller.
installed_files_ok() { # host folder
  local listed
  listed="$( (cd "$1" && find . -type f | sed 's|^\./||' | sort) )"
  diff <(grep -vxF Portable.txt "$out/zip-files.txt"; echo files.txt; echo Uninstall.exe) <(echo "$listed") |
    sed 's/^/  /' | grep '^  [<>]' && return 1
  return 0
}
# The key describes the copy in FOLDER (a Windows path).
key_ok() { # key, folder
  read_key "$1" || { echo "  no key $1"; return 1; }
  local -A want=([DisplayName]="Brio for Axure" [DisplayVersion]="$version" [Publisher]="Brio"
    [DisplayIcon]="$2\\BrioForAxure.exe,0" [UninstallString]="\"$2\\Uninstall.exe\""
    [QuietUninstallString]="\"$2\\Uninstall.exe\" /S" [InstallLocation]="$2" [NoModify]=0x1 [NoRepair]=0x1)
  local name bad=0
  for name in "${!want[@]}"; do
    [ "${key[$name]:-}" = "${want[$name]}" ] || { echo "  $name is '${key[$name]:-}', not '${want[$name]}'"; bad=1; }
  done
  [[ "${key[EstimatedSize]:-0}" =~ ^0x[0-9a-f]+$ ]] && [ $((key[EstimatedSize])) -gt 1000 ] ||
    { echo "  EstimatedSize is '${key[EstimatedSize]:-}'"; bad=1; }
  [ "$bad" = 0 ]
}
shortcut_ok() { # .lnk host path, the ASCII end of the folder's Windows path
  [ -f "$1" ] && strings -el "$1" | grep -qF "$2\\BrioForAxure.exe"
}
# The uninstaller the key names, run as Apps & features runs it silently.
# Its copy in the temporary folder does the work, while the one started
# ends at once: how long it took is how long the folder took to go (the
# last thing it removes).
uninstall_by_key() { # key, log, the folder (host path)
  read_key "$1" || return 1
  local command="${key[QuietUninstallString]:-}" t0 rc=0
  [[ "$command" =~ ^\"([^\"]+)\"\ /S$ ]] || { echo "  QuietUninstallString '$command'"; return 1; }
  t0=$(now_ms)
  run_wine timeout -k 10 300 "$wine" "${BASH_REMATCH[1]}" /S >>"$2" 2>&1 || rc=$?
  wait_for 120 test ! -e "$3" || true
  ran_for="$(seconds_since "$t0")"
  settle "$2" || [ "$rc" -ne 0 ] || rc=124
  return "$rc"
}

# ------------------------------------------------------- for the user
section "for the user (Wine, user $wine_user, code page 936):"
inst_win="C:\\users\\$wine_user\\AppData\\Local\\Programs\\Brio for Axure"
inst="$(host_path "$inst_win")"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Brio for Axure.lnk"
rc=0
run_windows "$out/setup.log" "$setup" /S || rc=$?
figures+=("install $ran_for")
check "the silent setup ends with status 0 (it ended with $rc)" test "$rc" -eq 0
check "it installs the program's files, and only those, into %LOCALAPPDATA%\\Programs\\Brio for Axure" installed_files_ok "$inst"
check "a Start-menu shortcut to the program in the user's Programs folder" \
  shortcut_ok "$shortcut" 'AppData\Local\Programs\Brio for Axure'
check "the Apps & features key in HKCU with every value" key_ok "$key_user" "$inst_win"
check "nothing in the machine's key" key_missing "$key_machine"

# Over itself: the user's data stays; what the copy there listed and this
# one lacks goes.
mkdir -p "$data"
echo "the user's" >"$data/keep-me.txt"
printf 'old-part.dll\r\n' >>"$inst/files.txt"
echo old >"$inst/old-part.dll"
rc=0
run_windows "$out/setup.log" "$setup" /S || rc=$?
figures+=("install over itself $ran_for")
check "installed over itself with status 0 (it ended with $rc)" test "$rc" -eq 0
check "the user's data in %APPDATA%\\BrioForAxure survives" test -s "$data/keep-me.txt"
check "a file the older copy listed and this one lacks is gone" test ! -e "$inst/old-part.dll"
check "the program's files are all there" installed_files_ok "$inst"
check "the key still describes the copy" key_ok "$key_user" "$inst_win"

# While the program runs.
log_file="$roaming/Logs/$(date +%Y-%m-%d).log"
starts() { if [ -f "$log_file" ]; then grep -c "Info: application start\." "$log_file" || true; else echo 0; fi; }
started_since() { [ "$(starts)" -gt "$1" ]; }
has_window() { xwininfo -root -tree 2>/dev/null | grep -qi '"brioforaxure.exe"'; }
started_before=$(starts)
work="$scratch/work"
mkdir -p "$work"
(cd "$work" && run_wine "$wine" "$inst_win\\BrioForAxure.exe") >"$out/program.log" 2>&1 &
program=$!
check "the installed program starts and logs" wait_for 60 started_since "$started_before"
check "its window shows" wait_for 60 has_window
sleep 3 # its first frame, and its poll and sign-in set off
rm -f "$data/options.oco"
before="$(stat -c '%i %z' "$inst/BrioForAxure.exe")"
t0=$(now_ms)
run_wine timeout -k 10 300 "$wine" "$setup" /S >>"$out/setup.log" 2>&1 &
setup_pid=$!
if wait_for 120 bash -c "! kill -0 $program 2>/dev/null"; then
  program_rc=0
  wait "$program" || program_rc=$?
  check "the setup closes the running program, which ends by itself (status $program_rc)" test "$program_rc" -eq 0
  check "having saved its options (options.oco)" test -s "$data/options.oco"
else
  check "the setup closes the running program" false
  kill "$program" 2>/dev/null || true
fi
rc=0
wait "$setup_pid" || rc=$?
figures+=("install while the program runs $(seconds_since "$t0")")
settle "$out/setup.log" || [ "$rc" -ne 0 ] || rc=124
check "the setup then installs with status 0 (it ended with $rc)" test "$rc" -eq 0
check "and the program's file was replaced" test "$(stat -c '%i %z' "$inst/BrioForAxure.exe")" != "$before"

# The installed program's whole road, as a user takes it: signed in to the
# stand-in service, a project applied, the preview uploaded, the notify
# server bringing the window forward, WM_CLOSE (scripts/windows-e2e.sh, in
# this prefix and on this X server).
e2e_rc=0
in_scratch_home bash "$here/windows-e2e.sh" --prefix "$wpfx" --program "$inst/BrioForAxure.exe" --out "$out/e2e" \
  "$build" >"$out/e2e.log" 2>&1 || e2e_rc=$?
if [ -f "$out/e2e/summary.txt" ]; then
  while IFS= read -r line; do
    case "$line" in
    ok:*) check "installed: ${line#ok: }" true ;;
    FAILED:*) check "installed: ${line#FAILED: }" false ;;
    esac
  done <"$out/e2e/summary.txt"
fi
check "the installed program's whole road passes (status $e2e_rc, $out/e2e.log)" test "$e2e_rc" -eq 0
settle "$out/e2e.log" || true

# Over a newer version, a silent setup changes nothing and says so.
run_wine "$wine" reg add "$key_user" /v DisplayVersion /d 99.0.0.0 /f >/dev/null 2>&1
before="$(stat -c '%i %z' "$inst/BrioForAxure.exe")"
rc=0
run_windows "$out/setup.log" "$setup" /S || rc=$?
check "over a newer version the silent setup ends with status 2 (it ended with $rc)" test "$rc" -eq 2
check "and leaves that version's files alone" test "$(stat -c '%i %z' "$inst/BrioForAxure.exe")" = "$before"
run_wine "$wine" reg add "$key_user" /v DisplayVersion /d "$version" /f >/dev/null 2>&1

# Removed the way Apps & features removes it silently.
rc=0
uninstall_by_key "$key_user" "$out/uninstall.log" "$inst" || rc=$?
figures+=("uninstall $ran_for")
check "the uninstaller the key names ends with status 0 (it ended with $rc)" test "$rc" -eq 0
check "the program's folder is gone" test ! -e "$inst"
check "the Start-menu shortcut is gone" test ! -e "$shortcut"
check "the Apps & features key is gone" key_missing "$key_user"
check "the user's accounts and options stay (a silent uninstall keeps them)" test -s "$data/keep-me.txt" -a -s "$data/options.oco"

# ---------------------------------------------------------- for everyone
section "for everyone (/AllUsers), into a folder of one's choice (/D=):"
all_win='C:\Brio 测试\Brio for Axure'
all="$(host_path "$all_win")"
all_shortcut="$wpfx/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brio for Axure.lnk"
rc=0
# /D= takes the rest of the command line as it is, unquoted: Wine quotes an
# argument with blanks, so the folder goes word by word.
read -r -a words <<<"/D=$all_win"
run_windows "$out/setup-all.log" "$setup" /S /AllUsers "${words[@]}" || rc=$?
figures+=("install for everyone $ran_for")
check "the silent setup for everyone ends with status 0 (it ended with $rc)" test "$rc" -eq 0
check "the files are in the folder given" installed_files_ok "$all"
check "the shortcut is in the machine's Start menu" shortcut_ok "$all_shortcut" '\Brio for Axure'
check "the key is the machine's (HKLM)" key_ok "$key_machine" "$all_win"
check "and not the user's" key_missing "$key_user"
rc=0
uninstall_by_key "$key_machine" "$out/uninstall-all.log" "$all" || rc=$?
figures+=("uninstall for everyone $ran_for")
check "its uninstaller ends with status 0 (it ended with $rc)" test "$rc" -eq 0
check "the folder is gone" test ! -e "$all"
check "the machine's Start-menu shortcut is gone" test ! -e "$all_shortcut"
check "the machine's key is gone" key_missing "$key_machine"

# ---------------------------------------------------------------- signing
section "signing (a self-signed certificate made for the run):"
sign="$scratch/sign"
mkdir -p "$sign"
(
  umask 077
  openssl rand -hex 24 >"$sign/pass"
  cp "$sign/pass" "$sign/pass-out"
  openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Brio for Axure test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$sign/key.pem" -out "$sign/cert.pem" -passout "file:$sign/pass" &&
    openssl pkcs12 -export -inkey "$sign/key.pem" -in "$sign/cert.pem" -out "$sign/cert.pfx" \
      -passin "file:$sign/pass" -passout "file:$sign/pass-out"
) >"$out/certificate.log" 2>&1
pass="$(cat "$sign/pass")"
signed="$scratch/signed"
rc=0
# No time stamp: the run stays off the network.
BRIO_SIGN_CERT="$sign/cert.pfx" BRIO_SIGN_PASS="$pass" BRIO_SIGN_TIMESTAMP="" \
  bash "$here/windows-package.sh" "$prefix" "$build" --out "$signed" >"$out/package-signed.log" 2>&1 || rc=$?
check "windows-package.sh signs with the certificate (status $rc, $out/package-signed.log)" test "$rc" -eq 0
verified() { osslsigncode verify -CAfile "$sign/cert.pem" -in "$1" >"$out/verify-$(basename "$1").log" 2>&1; }
mkdir -p "$scratch/signed-zip"
unzip -q "$signed/BrioForAxure-$version-portable.zip" -d "$scratch/signed-zip"
sdir="$scratch/signed-zip/Brio for Axure"
check "osslsigncode verify accepts the setup" verified "$signed/BrioForAxure-$version-setup.exe"
unsigned() { ! osslsigncode verify -in "$1" >/dev/null 2>&1; }
check "and the program" verified "$sdir/BrioForAxure.exe"
check "and its module" verified "$sdir/BrioNotifyServer.dll"
check "the third-party DLLs stay as they come (Qt6Core.dll unsigned)" unsigned "$sdir/Qt6Core.dll"
check "the unsigned package's program has no signature" unsigned "$pdir/BrioForAxure.exe"
rc=0
run_windows "$out/setup-signed.log" "$signed/BrioForAxure-$version-setup.exe" /S '/D=C:\signed' || rc=$?
check "the signed setup installs (status $rc)" test "$rc" -eq 0
check "and the uninstaller it writes is signed" verified "$wpfx/drive_c/signed/Uninstall.exe"
# The pattern comes from the file: the pass phrase is on no command line.
pass_nowhere() { ! grep -rqF -f "$sign/pass" "$out" "$signed"; }
check "the pass phrase shows in no output and no file of the packages" pass_nowhere

figures_line="$(printf '%s; ' "${figures[@]}")"
summary+=("figures: ${figures_line%; }" "$failures failed")
printf '%s\n' "${summary[@]}" >"$out/summary.txt"
echo "windows-install-test: summary ($out/summary.txt):"
printf '  %s\n' "${summary[@]}"
[ "$failures" -eq 0 ]
