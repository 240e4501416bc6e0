# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

BORVANT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build trees share ccache's results: paths inside the project are taken as relative.
export CCACHE_BASEDIR="$BORVANT_ROOT"

# Debian packages the build and the tests need.
BORVANT_PACKAGES=(
  cmake ninja-build ccache g++ pkg-config
  nlohmann-json3-dev libboost1.81-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libfontconfig-dev libx11-dev
  fonts-wqy-microhei googletest unicode-data libxcb1-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  iproute2 xvfb xauth openbox chromium python3-fonttools fonts-dejavu-core imagemagick x11-utils libxtst-dev xdotool
  clang libclang-rt-14-dev strace
  osslsigncode openssl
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
  # Another build on this machine may be installing at the same moment: wait for its lock.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# playwright-core drives Debian's Chromium in the page tests; no browser download.
install_page_test_tools() {
  # Exactly the versions of the lock file; again only when the lock file changed since.
  local page="$BORVANT_ROOT/tests/page"
  if [ ! -f "$page/node_modules/.package-lock.json" ] || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
    (cd "$page" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
  fi
}

# Configure and build a tree from its preset in CMakePresets.json (linux, windows, sanitize);
# extra arguments go to cmake's configure step (scripts/test adds -DBORVANT_WERROR=ON).
# Without them a tree keeps the options it was configured with.
configure_tree() {
  (cd "$BORVANT_ROOT" && cmake --preset "$@" >/dev/null)
}

configure_linux() { configure_tree linux "$@"; }
configure_windows() { configure_tree windows "$@"; }

build_linux() {
  configure_linux "$@" && cmake --build "$BORVANT_ROOT/build/linux"
}

build_windows() {
  configure_windows "$@" && cmake --build "$BORVANT_ROOT/build/windows"
}

# The unit suites of the portable logic, built natively with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/sanitize (the sanitize preset names the same ones).
BORVANT_SANITIZED_SUITES=(unit_bridge unit_backup unit_fonts unit_shell unit_tdx unit_base unit_platform_desktop unit_platform_text)

build_sanitized() {
  configure_tree sanitize && cmake --build "$BORVANT_ROOT/build/sanitize" --target "${BORVANT_SANITIZED_SUITES[@]}"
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
