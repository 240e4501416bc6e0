# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

BORVANT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
BORVANT_PACKAGES=(
  cmake ninja-build ccache g++ pkg-config
  nlohmann-json3-dev libboost1.81-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libfontconfig-dev libx11-dev
  fonts-wqy-microhei googletest unicode-data libxcb1-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  xvfb xauth openbox chromium python3-fonttools fonts-dejavu-core imagemagick x11-utils libxtst-dev xdotool
  clang libclang-rt-14-dev
)

# Installs, quietly, only the packages that are not installed yet.
install_missing_packages() {
  local missing=()
  for p in "${BORVANT_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js may come from another source that bundles npm; Debian's is used only when none is there.
  command -v npm >/dev/null || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# playwright-core drives Debian's Chromium in the page tests; no browser download.
install_page_test_tools() {
  if [ ! -d "$BORVANT_ROOT/tests/page/node_modules/playwright-core" ]; then
    (cd "$BORVANT_ROOT/tests/page" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent)
  fi
}

build_linux() {
  cmake -S "$BORVANT_ROOT" -B "$BORVANT_ROOT/build/linux" -G Ninja >/dev/null
  cmake --build "$BORVANT_ROOT/build/linux"
}

build_windows() {
  cmake -S "$BORVANT_ROOT" -B "$BORVANT_ROOT/build/windows" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$BORVANT_ROOT/cmake/windows-toolchain.cmake" >/dev/null
  cmake --build "$BORVANT_ROOT/build/windows"
}

# Keeps tests away from the user's folders and from any session bus.
isolate_test_environment() {
  BORVANT_TEST_HOME=$(mktemp -d /tmp/borvant-test-home.XXXXXX)
  export HOME="$BORVANT_TEST_HOME"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$HOME/.runtime"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
}
