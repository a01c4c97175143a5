#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. ctest's summary is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
# Views run offscreen; tests that need a bus, the keyring or a registrar start their own.
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
