# Installs the Debian packages the build and tests need, when they are missing.
# The keyring: QtKeychain (qtkeychain-qt6-dev) on libsecret at run time; the keyring tests
# run a real Secret Service (gnome-keyring) on a private bus (dbus) and look with secret-tool
# (libsecret-tools). The install test checks korvane-watch's unit files with systemd-analyze
# (systemd). Charts: QtCharts (qt6-charts-dev; its CMake package needs libqt6opengl6-dev).
# ccache keeps scripts/test's second and later builds on one machine short.
# Sourced by scripts/run and scripts/test.
korvane_packages="cmake ninja-build g++ clang-format qt6-base-dev libgl-dev libreadline-dev xvfb xauth x11-utils python3 fonts-dejavu-core desktop-file-utils appstream libqt6sql6-sqlite libqt6sql6-psql postgresql-15 libsqlite3-dev qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus libsecret-tools systemd qt6-charts-dev libqt6opengl6-dev ccache"
# Only for the fuzz step of scripts/test: clang 14 and its libFuzzer and sanitizer runtimes.
korvane_fuzz_packages="clang libclang-rt-14-dev"

korvane_install_deps() {
  local missing=()
  local package
  for package in $korvane_packages "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
