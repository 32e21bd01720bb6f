#!/usr/bin/env bash
# The Windows packages, made from a Windows build (scripts/windows-build.sh):
#
#   scripts/windows-package.sh [PREFIX] [BUILD_DIR] [--out DIR]
#
# makes, in DIR (default BUILD_DIR/package):
#   BrioForAxure-VERSION-setup.exe     the setup (NSIS): for the current user
#       without administrator rights, or for everyone with /AllUsers when
#       run as an administrator; /S silent, /D=FOLDER the folder;
#   BrioForAxure-VERSION-portable.zip  the program's folder as it runs, with
#       a note on where it keeps its data.
# Both hold the program, its notify server module, the DLLs they load and
# Qt's plugins they need, and nothing else of BUILD_DIR/bin (no tests,
# stand-ins, probes or fuzz targets). VERSION is the project's (CMake).
#
# PREFIX and BUILD_DIR default as for windows-build.sh. A build that is
# there is brought up to date for the program and its module only, and its
# DLLs and plugins deployed again (windows-build.sh --deploy-only); without
# one, windows-build.sh builds it first.
#
# Signing: with BRIO_SIGN_CERT (a .pfx file), BRIO_SIGN_PASS (its pass
# phrase, optional) and BRIO_SIGN_TIMESTAMP (a time-stamp server, RFC 3161,
# optional), the program, its module, the uninstaller and the setup are
# signed with osslsigncode; the third-party DLLs are left as they come.
# The pass phrase reaches osslsigncode through a file only this user can
# read, removed at the end, never on a command line. Without a certificate
# nothing is signed, and the script says so.
#
# Needs makensis (Debian package nsis), zip, MinGW-w64's binutils, and
# osslsigncode when signing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
triple=x86_64-w64-mingw32

# osslsigncode's arguments for one file, shared with makensis, which signs
# the uninstaller through this script while it builds the setup.
sign_file() { # file
  local file=$1 args=(sign -pkcs12 "$BRIO_SIGN_CERT" -h sha256 -n "Brio for Axure")
  [ -n "${BRIO_SIGN_PASS_FILE:-}" ] && args+=(-readpass "$BRIO_SIGN_PASS_FILE")
  [ -n "${BRIO_SIGN_TIMESTAMP:-}" ] && args+=(-ts "$BRIO_SIGN_TIMESTAMP")
  rm -f "$file.signed"
  osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >"$file.sign.log" 2>&1 ||
    { cat "$file.sign.log" >&2; rm -f "$file.signed" "$file.sign.log"; return 1; }
  mv "$file.signed" "$file"
  rm -f "$file.sign.log"
}
if [ "${1:-}" = --sign-file ]; then
  sign_file "$2"
  exit
fi

out=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --out) out="$2"; shift 2 ;;
  -h | --help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  -*) echo "windows-package: unknown option $1" >&2; exit 2 ;;
  *) args+=("$1"); shift ;;
  esac
done
prefix="${args[0]:-${BRIO_WINDOWS_PREFIX:-$HOME/.cache/brio-windows}}"
build="${args[1]:-$root/build-windows}"
jobs="${BRIO_WINDOWS_JOBS:-2}"
started=$SECONDS

command -v makensis >/dev/null || { echo "windows-package: makensis not found (Debian package nsis)" >&2; exit 2; }
command -v zip >/dev/null || { echo "windows-package: zip not found (Debian package zip)" >&2; exit 2; }
signing=0
if [ -n "${BRIO_SIGN_CERT:-}" ]; then
  [ -r "$BRIO_SIGN_CERT" ] || { echo "windows-package: BRIO_SIGN_CERT $BRIO_SIGN_CERT cannot be read" >&2; exit 2; }
  command -v osslsigncode >/dev/null || { echo "windows-package: osslsigncode not found (Debian package osslsigncode)" >&2; exit 2; }
  signing=1
fi

if [ -f "$build/CMakeCache.txt" ] && [ -e "$build/bin/BrioForAxure.exe" ]; then
  nice -n 19 cmake --build "$build" --target BrioForAxure BrioNotifyServer -j "$jobs"
  bash "$here/windows-build.sh" --deploy-only "$prefix" "$build"
else
  bash "$here/windows-build.sh" "$prefix" "$build"
fi
build="$(cd "$build" && pwd)"
bin="$build/bin"
out="${out:-$build/package}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "windows-package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
icon="$build/icons/BrioForAxure.ico"
[ -e "$icon" ] || { echo "windows-package: no $icon (the build renders it)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/brio-package.XXXXXX")"
pass_file=""
trap 'rm -rf "$work"; [ -z "$pass_file" ] || rm -f "$pass_file"' EXIT
stage="$work/Brio for Axure"
mkdir -p "$stage"

# What the program loads: its module, libcurl (loaded at the first request,
# by one of these names), Qt's plugins for the real window system, SVG
# pictures and icons and the native style, and every DLL of BUILD_DIR/bin
# that any of these imports, and so on down. What is not in BUILD_DIR/bin
# is Windows' own.
roots=(BrioForAxure.exe BrioNotifyServer.dll)
for name in libcurl.dll libcurl-4.dll libcurl-x64.dll; do
  [ -e "$bin/$name" ] && { roots+=("$name"); break; }
done
for plugin in platforms/qwindows.dll imageformats/qsvg.dll iconengines/qsvgicon.dll styles/qwindowsvistastyle.dll; do
  [ -e "$bin/$plugin" ] && roots+=("$plugin")
done
[ -e "$bin/BrioNotifyServer.dll" ] && [ -e "$bin/platforms/qwindows.dll" ] ||
  { echo "windows-package: $bin lacks the module or Qt's Windows platform plugin" >&2; exit 1; }
declare -A in_bin=()
for file in "$bin"/*.dll; do in_bin[$(basename "${file,,}")]="$(basename "$file")"; done
declare -A taken=()
queue=("${roots[@]}")
while [ ${#queue[@]} -gt 0 ]; do
  rel="${queue[0]}"
  queue=("${queue[@]:1}")
  [ -n "${taken[$rel]:-}" ] && continue
  taken[$rel]=1
  mkdir -p "$stage/$(dirname "$rel")"
  cp "$bin/$rel" "$stage/$rel"
  while read -r name; do
    dll="${in_bin[${name,,}]:-}"
    [ -n "$dll" ] && [ -z "${taken[$dll]:-}" ] && queue+=("$dll")
  done < <("$triple-objdump" -p "$bin/$rel" | awk '/DLL Name:/ { print $3 }')
done

# Symbols and debugging sections are for developers: they would make up
# nine tenths of what users download.
find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec "$triple-strip" --strip-unneeded {} +

if [ "$signing" = 1 ]; then
  if [ -n "${BRIO_SIGN_PASS:-}" ]; then
    pass_file="$(umask 077 && mktemp "${TMPDIR:-/tmp}/brio-sign.XXXXXX")"
    printf '%s' "$BRIO_SIGN_PASS" >"$pass_file"
  fi
  export BRIO_SIGN_CERT BRIO_SIGN_TIMESTAMP="${BRIO_SIGN_TIMESTAMP:-}" BRIO_SIGN_PASS_FILE="$pass_file"
  unset BRIO_SIGN_PASS
  for file in BrioForAxure.exe BrioNotifyServer.dll; do sign_file "$stage/$file"; done
fi

# The list the setup leaves in the folder: what an upgrade replaces and the
# uninstaller removes. Files first, then their folders, deepest first.
file_list="$work/files.txt"
(cd "$stage" && { find . -type f | sort; find . -mindepth 1 -type d | sort -r | sed 's|$|/|'; }) |
  sed 's|^\./||; s|/|\\|g; s|$|\r|' >"$file_list"
size_kb="$(du -sk --apparent-size "$stage" | cut -f1)"

setup="$out/BrioForAxure-$version-setup.exe"
zip_file="$out/BrioForAxure-$version-portable.zip"
rm -f "$setup" "$zip_file"
nsis_args=(-V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILE_LIST="$file_list" -DICON="$icon"
  -DSIZE_KB="$size_kb" -DOUT_FILE="$setup")
[ "$signing" = 1 ] && nsis_args+=(-DSIGN_UNINSTALLER="bash \"$here/windows-package.sh\" --sign-file \"%1\"")
makensis "${nsis_args[@]}" "$root/packaging/windows/BrioForAxure.nsi" >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; exit 1; }
[ "$signing" = 1 ] && sign_file "$setup"

# The portable copy: the same folder, with a note in the two languages of
# the setup (UTF-8 with a byte order mark and Windows line ends, so that
# any Notepad shows it).
{
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' <<EOF
Brio for Axure $version, portable copy

Start BrioForAxure.exe in this folder: nothing needs installing. Like the
installed program, this copy keeps your accounts and options in
%APPDATA%\\BrioForAxure and its logs in %APPDATA%\\Logs, never in this
folder, so the installed program and this copy share them, and moving or
deleting the folder leaves them where they are. One copy runs at a time.
It adds no Start-menu entry and no entry in Apps & features, and leaves
Axure's templates alone (the setup, run as an administrator, prepares
them). To remove it, delete the folder, and %APPDATA%\\BrioForAxure if your
accounts and settings should go too.

Brio for Axure $version 便携版

直接运行本文件夹中的 BrioForAxure.exe，无需安装。与安装版一样，本副本把您的
账号和选项保存在 %APPDATA%\\BrioForAxure，日志保存在 %APPDATA%\\Logs，从不
保存在本文件夹中：安装版与本副本共用这些数据，移动或删除本文件夹也不会影响它们。
同一时间只运行一个副本。它不添加开始菜单项，也不出现在“应用和功能”中，且不改动
Axure 的模板（以管理员身份运行的安装程序会准备这些模板）。要删除它，删除本文件夹
即可；如果也要删除账号和设置，再删除 %APPDATA%\\BrioForAxure。
EOF
} >"$stage/Portable.txt"
(cd "$work" && zip -q -r -9 -X "$zip_file" "Brio for Axure")

kib() { echo "$(( ($(stat -c %s "$1") + 512) / 1024 )) KiB"; }
echo "windows-package: $setup ($(kib "$setup"))"
echo "windows-package: $zip_file ($(kib "$zip_file"))"
echo "windows-package: $(grep -c -v '\\'$'\r''$' "$file_list") files, $size_kb KiB installed, version $version"
if [ "$signing" = 1 ]; then
  echo "windows-package: signed the program, its module, the uninstaller and the setup with $BRIO_SIGN_CERT" \
    "$([ -n "$BRIO_SIGN_TIMESTAMP" ] && echo "(time-stamped by $BRIO_SIGN_TIMESTAMP)" || echo "(no time stamp)")"
else
  echo "windows-package: not signed (no BRIO_SIGN_CERT): the program, its module, the uninstaller and the setup stay unsigned"
fi
echo "windows-package: done in $((SECONDS - started)) s"
