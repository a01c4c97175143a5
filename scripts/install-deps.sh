#!/usr/bin/env bash
# Installs everything the program and its tests need from Debian 12's packages, and the packages
# given as arguments (scripts/fuzz.sh adds clang's). Idempotent.
set -euo pipefail
packages=(
  # build
  g++ cmake ninja-build pkgconf clang-format
  qt6-base-dev qt6-multimedia-dev qcoro-qt6-dev libsecret-1-dev libzxing-dev libplist-dev libplist++-dev
  libicu-dev liblinphone-dev libgtest-dev libgmock-dev libbenchmark-dev
  # run and test; icons: the fallback icon theme and Qt's SVG icon engine (libqt6svg6)
  adwaita-icon-theme libqt6svg6
  xvfb xauth dbus dbus-x11 gnome-keyring openssl ca-certificates fonts-dejavu-core
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good pulseaudio pulseaudio-utils
  kamailio kamailio-tls-modules sip-tester qt6-image-formats-plugins qt6-qpa-plugins
  libqt6multimedia6 qt6-wayland
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
