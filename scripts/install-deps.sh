#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# (clang and libclang-rt-14-dev build the libFuzzer targets of scripts/fuzz.sh.)
# Idempotent: a second run installs nothing new and finishes quickly.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools qt6-translations-l10n libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qttest
  libboost1.81-dev libboost-program-options1.81-dev libboost-serialization1.81-dev
  libboost-thread1.81-dev libboost-system1.81-dev
  protobuf-compiler libprotobuf-dev librapidxml-dev libssl-dev openssl zlib1g-dev
  libgtest-dev googletest libgmock-dev
  unicode-cldr-core tzdata
  python3 python3-protobuf python3-pytest
  libspdlog-dev curl libcurl4-openssl-dev
  libx11-dev libxkbcommon-dev fonts-dejavu-core
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth xdotool x11-xkb-utils x11-utils openbox qt6-qpa-plugins
  libxcb1-dev libxcb-xfixes0-dev libpng-dev xclip
  nginx
  softhsm2 opensc p11-kit p11-kit-modules libp11-kit-dev
  qt6-wayland qt6-wayland-dev qt6-base-private-dev qt6-declarative-private-dev libwayland-dev wayland-protocols libwayland-bin sway wl-clipboard wtype grim
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus dbus-x11
  debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream librsvg2-bin
)

# One query for them all: a package dpkg has never heard of is left out of
# its answer, and so counts as missing like one that is not installed.
declare -A installed
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
