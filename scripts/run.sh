#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: a virtual one (Xvfb) that ends with the program, and a session bus of its own
  # when there is none, so that nothing is left running after Ctrl+C.
  echo "No display: the program runs on a virtual display and shows nothing; Ctrl+C stops it." >&2
  bus=()
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${bus[@]}" build/app/brivane "$@"
fi
exec build/app/brivane "$@"
