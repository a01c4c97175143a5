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
  g++ lld cmake ninja-build pkgconf clang-format
  qt6-base-dev qt6-multimedia-dev libpulse-dev qcoro-qt6-dev libsecret-1-dev libzxing-dev libplist-dev libplist++-dev
  # the build decodes the call sounds; the engine decodes the voicemails' recordings
  libmpg123-dev libsndfile1-dev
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
echo "Installing ${#missing[@]} missing Debian packages (with what they need; on a fresh system" \
  "this takes several minutes):" >&2
echo "  ${missing[*]}" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# apt's own output goes to a log, shown when it fails; its status lines (file descriptor 3) become
# one progress line per step of 10 %.
progress() {
  awk -F: -v step=10 '
    $1 == "dlstatus" || $1 == "pmstatus" {
      phase = ($1 == "dlstatus") ? "downloading" : "unpacking and setting up"
      pct = int($3)
      if (phase != last_phase) { last_phase = phase; shown = -step }
      if (pct >= shown + step) {
        shown = pct - pct % step
        printf "  %s: %d %%\n", phase, shown
        fflush()
      }
    }' >&2
}
run_apt() {
  { $sudo apt-get -o APT::Status-Fd=3 "$@" 3>&1 >>"$log" 2>&1 | progress; } ||
    { cat "$log" >&2; echo "apt-get $1 failed" >&2; exit 1; }
}
echo "  reading the package lists..." >&2
$sudo apt-get update -qq >>"$log" 2>&1 || { cat "$log" >&2; echo "apt-get update failed" >&2; exit 1; }
run_apt install -y --no-install-recommends "${missing[@]}"
echo "  done." >&2
