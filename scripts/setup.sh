#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Idempotent: packages already present are left alone, apt runs only when
# something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config python3
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5sql5-sqlite
  qtmultimedia5-dev libqt5multimedia5-plugins gstreamer1.0-plugins-good
  libqt5svg5-dev libqt5x11extras5-dev
  libcrypto++-dev libcurl4-openssl-dev libhtmlcxx-dev libcpp-httplib-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libbenchmark-dev libsqlite3-dev libx11-dev libxcb-keysyms1-dev
  qttranslations5-l10n fonts-wqy-microhei
  xvfb xauth openbox xdotool x11-xserver-utils trayer unicode-data openssl sqlite3 imagemagick curl
  desktop-file-utils libglib2.0-bin
  clang libclang-rt-14-dev lld
  linux-perf strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
