# Shared steps of run.sh and test.sh.

# fonts-droid-fallback: Chinese and Japanese glyphs for the views' tests and
# pictures on Qt's offscreen platform (a few megabytes).
BRIO_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libgl-dev libcurl4-openssl-dev libzip-dev
  nlohmann-json3-dev libcpp-httplib-dev libdeflate-dev libssl-dev libsqlite3-dev zlib1g-dev libgtest-dev curl zip unzip
  g++-mingw-w64-x86-64-posix desktop-file-utils dpkg-dev fonts-droid-fallback)

brio_jobs() { nproc 2>/dev/null || echo 2; }

brio_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only the packages that are missing.
brio_install_deps() {
  local missing=()
  for p in "${BRIO_PACKAGES[@]}"; do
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

brio_run() {
  local pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
  local devport="${BRIO_DEVSERVER_PORT:-8765}"
  if [ -x build/bin/brio-devserver ] && ! brio_port_answers "$devport"; then
    # The stand-in service keeps its accounts and uploads between runs; it
    # prints how to sign in with the seeded demo account.
    build/bin/brio-devserver --port "$devport" --data build/devserver-data &
    pids+=($!)
    for _ in $(seq 50); do brio_port_answers "$devport" && break; sleep 0.1; done
  fi
  if [ -x build/bin/preview-sim ] && ! brio_port_answers 32767; then
    build/bin/preview-sim --port 32767 --root samples/prototype &
    pids+=($!)
  fi
  build/bin/BrioForAxure "$@"
}
