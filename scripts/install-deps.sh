#!/usr/bin/env bash
# Installs everything the program and its tests need from Debian 12's packages, and the packages
# given as arguments (scripts/fuzz.sh adds clang's). Idempotent.
set -euo pipefail
here=$(dirname "$0")
# The program's own run-time needs (also the Debian package's dependencies).
mapfile -t runtime < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/runtime-packages.txt")
packages=(
  "${runtime[@]}"
  # build
  g++ cmake ninja-build pkgconf clang-format
  qt6-base-dev qt6-multimedia-dev qcoro-qt6-dev libsecret-1-dev libzxing-dev libplist-dev libplist++-dev
  libicu-dev liblinphone-dev libgtest-dev libgmock-dev libbenchmark-dev
  # build and package: the icon's PNG renderings need Qt's SVG plug-in (a run-time package above);
  # dpkg-dev makes and unpacks the Debian package, desktop-file-utils checks its desktop entry
  dpkg-dev desktop-file-utils
  # test
  xvfb xauth dbus dbus-x11 gnome-keyring openssl fonts-dejavu-core
  pulseaudio pulseaudio-utils kamailio kamailio-tls-modules kamailio-presence-modules sip-tester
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
