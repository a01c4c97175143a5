#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: a virtual one (Xvfb), and a session bus of its own when there is none, that end
  # after the program, so that nothing is left running after Ctrl+C.
  exec scripts/run-virtual-display.sh build/app/brivane "$@"
fi
exec build/app/brivane "$@"
