#!/usr/bin/env bash
# Windows compile check: every C++ file of src/ (the program entry included)
# and of the tools that must also run on Windows is compiled for x86-64
# Windows with the MinGW-w64 cross compiler and -fsyntax-only. Nothing is
# linked or written, so Qt's moc output is not needed. The files are found
# here, at run time, so new files are checked without touching a list.
#
#   scripts/windows-check.sh --flags BUILD/windows-check/flags.txt [--jobs N]
#                            [--rc BUILD/windows/BrioForAxure.rc] [FILE...]
#
# The flags file (written by CMake) holds the defines, the generated headers'
# folders and the Qt header folders, one argument a line. The Linux files of
# the platform layer (*_linux.*) are the only files left out. --rc (once per
# script) compiles a Windows resource script too: the program's (icon,
# manifest, version information) or a stand-in's (manifest).
#
# Besides what the cross compiler rejects, a shared file may not include a
# POSIX-only header that MinGW happens to ship but Microsoft's compiler lacks
# (unistd.h and the like): the include tree of each file is read from the
# compiler (-H) and such a header included directly by one of our files is
# an error, unless an #ifdef kept it out of the Windows build.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

# Folders whose files are checked. The stand-ins for the service and the
# preview, and the icon renderer of the build, run on Windows too.
check_dirs=(src tools/devserver tools/preview-sim tools/icon-render)

# The headers of the other libraries we use. Only these are taken from the
# host's /usr/include: the rest of it is Linux's C library, whose headers
# must not satisfy a Windows build.
library_headers=(curl openssl nlohmann zip.h zipconf.h libdeflate.h httplib.h sqlite3.h sqlite3ext.h zlib.h zconf.h brotli)

# Parsed once into a precompiled header that every file gets first: the
# Qt and standard headers most files use. It cuts each file's time to about
# a quarter; the Linux build still sees each file's own includes.
precompiled=(QObject QString QStringList QByteArray QWidget QPointer QFile QDir QCoreApplication QDateTime QVariant
  memory vector functional mutex thread condition_variable string)

# POSIX-only headers that MinGW ships but Microsoft's compiler does not.
posix_only='^(unistd\.h|sys/file\.h|sys/time\.h|sys/param\.h|sys/unistd\.h|dirent\.h|libgen\.h|pthread\.h|sched\.h|semaphore\.h|ftw\.h|getopt\.h|strings\.h|dlfcn\.h)$'

usage() {
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

flags_file=""
jobs="$(nproc 2>/dev/null || echo 2)"
cxx="${BRIO_WINDOWS_CXX:-x86_64-w64-mingw32-g++-posix}"
files=()
resources=()
while [ $# -gt 0 ]; do
  case "$1" in
  --flags) flags_file="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  --compiler) cxx="$2"; shift 2 ;;
  --rc) resources+=("$2"); shift 2 ;;
  --one) # internal: check one file (run in parallel by xargs)
    shift
    mode=one
    break ;;
  -h | --help) usage ;;
  -*) echo "windows-check: unknown option $1" >&2; usage ;;
  *) files+=("$1"); shift ;;
  esac
done

# One file: compile it, then look for POSIX-only headers our files include.
if [ "${mode:-}" = one ]; then
  file="$1"
  cd "$root"
  mapfile -t flags <"$BRIO_WINCHECK_ARGS"
  [ -n "$BRIO_WINCHECK_PCH" ] && flags+=(-include "$BRIO_WINCHECK_PCH")
  case "$file" in
  *.h) # a header with no source of its own beside it: compile it alone
    out="$(printf '#include "%s"\n' "$file" | "$cxx" "${flags[@]}" -x c++ -fsyntax-only -H - 2>&1)" && rc=0 || rc=$? ;;
  *) out="$("$cxx" "${flags[@]}" -fsyntax-only -H "$file" 2>&1)" && rc=0 || rc=$? ;;
  esac
  # -H lines are ". path", ".. path": the depth in dots. A header's parent
  # is the nearest line above it one level up (the file itself at level 0).
  bad="$(printf '%s\n' "$out" | awk -v root="$root/" -v main="$root/$file" -v sysinc="$BRIO_WINCHECK_SYSINC" -v re="$posix_only" '
    /^\.+ / {
      # Files found beside a file of ours are named relative to the root.
      depth = length($1); path = $2; if (path !~ /^\//) path = root path; parent[depth] = path
      up = depth == 1 ? main : parent[depth - 1]
      if (index(up, root) == 1 && index(path, sysinc) == 1) {
        name = substr(path, length(sysinc) + 1)
        if (name ~ re) printf "%s: includes <%s>, a POSIX-only header (keep it in the Linux files of src/Platform)\n", substr(up, length(root) + 1), name
      }
    }')"
  # The rest are the compiler's messages, less -H's own report (the
  # precompiled header's line and the list of headers without guards).
  diagnostics="$(printf '%s\n' "$out" | awk '
    /^\.+ / || /^[!x] / { next }
    /^Multiple include guards may be useful for:$/ { guards = 1; next }
    guards && /^[^ :]+$/ { next }
    { guards = 0; print }')"
  # Each file's report goes out in one write, so parallel reports stay apart.
  if [ "$rc" -ne 0 ] || [ -n "$bad" ]; then
    printf 'FAILED %s\n%s' "$file" "$(printf '%s\n%s' "$diagnostics" "$bad" | sed '/^$/d')"$'\n'
    exit 1
  fi
  # Warnings of our own code are shown, not fatal, as in the Linux build.
  [ -z "$diagnostics" ] || printf 'warnings in %s:\n%s\n' "$file" "$diagnostics"
  exit 0
fi

[ -n "$flags_file" ] || usage
[ -r "$flags_file" ] || { echo "windows-check: cannot read $flags_file (configure the build first)" >&2; exit 2; }
command -v "$cxx" >/dev/null || {
  echo "windows-check: $cxx not found; install the Debian package g++-mingw-w64-x86-64-posix (./test.sh does)" >&2
  exit 2
}

work="$(mktemp -d "${TMPDIR:-/tmp}/brio-windows-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The libraries' headers, reached through links so that nothing else of the
# host's include folders is visible. The architecture folder comes first, as
# for the host compiler (OpenSSL keeps its configuration header there).
arch="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
mkdir -p "$work/arch" "$work/common"
for name in "${library_headers[@]}"; do
  [ -e "/usr/include/$arch/$name" ] && ln -s "/usr/include/$arch/$name" "$work/arch/$name"
  [ -e "/usr/include/$name" ] && ln -s "/usr/include/$name" "$work/common/$name"
done

# The compiler's own include folder, to tell its headers from ours.
sysinc="$(echo '#include <stdio.h>' | "$cxx" -x c++ -fsyntax-only -H - 2>&1 | awk '/^\. .*\/stdio\.h$/ { sub(/^\. /, ""); sub(/stdio\.h$/, ""); print; exit }')"
[ -n "$sysinc" ] || { echo "windows-check: cannot find the include folder of $cxx" >&2; exit 2; }

{
  echo "-std=c++20"
  echo "-Wall"
  echo "-Wextra"
  cat "$flags_file"
  # Every folder of ours that holds headers, as the build's libraries add them.
  for dir in "${check_dirs[@]}"; do
    [ -d "$root/$dir" ] && find "$root/$dir" -type f -name '*.h' -printf '%h\n'
  done | sort -u | sed 's/^/-I/'
  echo "-idirafter"
  echo "$work/arch"
  echo "-idirafter"
  echo "$work/common"
} >"$work/args"

pch="$work/precompiled.h"
printf '#include <%s>\n' "${precompiled[@]}" >"$pch"
mapfile -t args <"$work/args"
if ! "$cxx" "${args[@]}" -x c++-header "$pch" -o "$pch.gch" 2>"$work/pch.log"; then
  # Each file then reports the problem itself.
  echo "windows-check: the precompiled header failed, checking without it:" >&2
  cat "$work/pch.log" >&2
  pch=""
fi

if [ ${#files[@]} -eq 0 ]; then
  cd "$root"
  # Sources, and the headers that have no source of the same name beside
  # them (the others are compiled through their source).
  mapfile -t files < <(
    for dir in "${check_dirs[@]}"; do
      [ -d "$dir" ] || continue
      find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_linux.*'
    done | sort | awk '
      /\.cpp$/ { print; base = $0; sub(/\.cpp$/, "", base); has[base] = 1; next }
      { headers[++n] = $0 }
      END { for (i = 1; i <= n; i++) { base = headers[i]; sub(/\.h$/, "", base); if (!(base in has)) print headers[i] } }')
else
  for i in "${!files[@]}"; do files[$i]="$(realpath --relative-to="$root" "${files[$i]}")"; done
fi

export BRIO_WINCHECK_ARGS="$work/args" BRIO_WINCHECK_SYSINC="$sysinc" BRIO_WINDOWS_CXX="$cxx" BRIO_WINCHECK_PCH="$pch"
start=$SECONDS
status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash "$0" --one {} >"$work/log" 2>&1 || status=$?
cat "$work/log"
failed=$(grep -c '^FAILED ' "$work/log" || true)

# The resource scripts, with the binutils resource compiler of the same
# cross tool chain.
windres="${cxx%-g++*}-windres"
for rc in ${resources[@]+"${resources[@]}"}; do
  if ! "$windres" -O coff -i "$rc" -o "$work/resources.o" 2>"$work/windres.log"; then
    echo "FAILED $rc"
    cat "$work/windres.log"
    failed=$((failed + 1))
  fi
done

echo "windows-check: $((${#files[@]} + ${#resources[@]})) files checked with $cxx in $((SECONDS - start)) s, $failed failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
