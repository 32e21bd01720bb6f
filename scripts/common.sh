# Shared steps of run.sh and test.sh.

# fonts-droid-fallback: Chinese and Japanese glyphs for the views' tests and
# pictures on Qt's offscreen platform (a few megabytes).
BRIO_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libgl-dev libcurl4-openssl-dev libzip-dev
  nlohmann-json3-dev libcpp-httplib-dev libdeflate-dev libssl-dev libsqlite3-dev zlib1g-dev libgtest-dev curl zip unzip
  g++-mingw-w64-x86-64-posix desktop-file-utils dpkg-dev fonts-droid-fallback)

# What the Windows build's run under Wine needs besides (test.sh only):
# Wine, an X server and its tools for the program's window, ImageMagick for
# its screenshots, xdotool for the keys and clicks that drive it, Ninja for
# the cross build, the locales that give the Wine user the code pages our
# users have (936 and 1252), and for the packages NSIS (the setup),
# osslsigncode (signing) and openssl (the test's certificate).
BRIO_WINDOWS_PACKAGES=(wine64 xvfb x11-utils imagemagick xdotool ninja-build locales nsis osslsigncode openssl)
BRIO_WINDOWS_LOCALES=(zh_CN.UTF-8 en_US.UTF-8)

brio_jobs() { nproc 2>/dev/null || echo 2; }

brio_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only the packages that are missing (BRIO_PACKAGES, and the
# packages named as arguments).
brio_install_deps() {
  local missing=()
  for p in "${BRIO_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    brio_sudo apt-get update -qq
    brio_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

brio_has_locale() {
  local name="${1%.UTF-8}"
  locale -a 2>/dev/null | grep -qix "${name}\.utf-\{0,1\}8"
}

# The Windows run's packages, and its locales generated where missing.
brio_install_windows_deps() {
  brio_install_deps "${BRIO_WINDOWS_PACKAGES[@]}"
  local missing=() l
  for l in "${BRIO_WINDOWS_LOCALES[@]}"; do brio_has_locale "$l" || missing+=("$l"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Generating locales: ${missing[*]}"
  for l in "${missing[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      brio_sudo sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | brio_sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  brio_sudo locale-gen >/dev/null
}

# Configures once, then builds incrementally into build/.
brio_build() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${BRIO_CMAKE_ARGS:-}
  fi
  cmake --build build -j "$(brio_jobs)"
}

brio_port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# What brio_run started, ended when the script ends, however it ends. They
# are globals: the EXIT trap runs after brio_run has returned, when its own
# variables are gone.
BRIO_RUN_PROGRAM_PID=
BRIO_RUN_STANDIN_PIDS=()

# Asks a child to end, gives it ten seconds to save what it keeps, then
# kills it, and reaps it so that its ports are free once this returns.
brio_end_child() {
  kill -TERM "$1" 2>/dev/null || return 0
  local _
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The program first, so that it never sees its stand-ins go while it runs;
# a stand-in that was already running is not in the list and stays.
brio_run_stop() {
  if [ -n "$BRIO_RUN_PROGRAM_PID" ]; then
    brio_end_child "$BRIO_RUN_PROGRAM_PID"
    BRIO_RUN_PROGRAM_PID=
  fi
  local p
  for p in "${BRIO_RUN_STANDIN_PIDS[@]}"; do brio_end_child "$p"; done
  BRIO_RUN_STANDIN_PIDS=()
}

# After a signal the script ends by that same signal, so that whoever
# started it (a terminal, a loop in a calling script) sees how it ended.
brio_run_signalled() {
  brio_run_stop
  trap - "$1" EXIT
  kill -s "$1" $$
}

# Starts the stand-ins that are missing and the program, and returns the
# program's exit status. The ports are those of the product unless
# BRIO_DEVSERVER_PORT or BRIO_PREVIEW_PORT say otherwise (the tests use free
# ones); BRIO_PROGRAM names another program to start (the tests start one
# that needs no display).
brio_run() {
  trap brio_run_stop EXIT
  trap 'brio_run_signalled INT' INT
  trap 'brio_run_signalled TERM' TERM
  local devport="${BRIO_DEVSERVER_PORT:-8765}"
  local previewport="${BRIO_PREVIEW_PORT:-32767}"
  if [ -x build/bin/brio-devserver ] && ! brio_port_answers "$devport"; then
    # The stand-in service keeps its accounts and uploads between runs; it
    # prints how to sign in with the seeded demo account.
    build/bin/brio-devserver --port "$devport" --data build/devserver-data &
    BRIO_RUN_STANDIN_PIDS+=($!)
    for _ in $(seq 50); do brio_port_answers "$devport" && break; sleep 0.1; done
  fi
  if [ -x build/bin/preview-sim ] && ! brio_port_answers "$previewport"; then
    build/bin/preview-sim --port "$previewport" --root samples/prototype &
    BRIO_RUN_STANDIN_PIDS+=($!)
  fi
  # In the background, so that a signal to this script is handled at once
  # rather than when the program has ended; in a subshell, because a plain
  # background command would ignore Ctrl+C, which the program must get as
  # it would in the foreground.
  (exec "${BRIO_PROGRAM:-build/bin/BrioForAxure}" "$@") &
  BRIO_RUN_PROGRAM_PID=$!
  local status=0
  wait "$BRIO_RUN_PROGRAM_PID" || status=$?
  BRIO_RUN_PROGRAM_PID=
  return "$status"
}
