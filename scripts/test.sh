#!/usr/bin/env bash
# Installs what is missing, builds (the benchmarks too, without running them), and runs every
# test. ctest's summary is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A change that breaks a benchmark fails here.
scripts/build.sh -DBRIVANE_BUILD_BENCH=ON
cd build
# Views run offscreen; tests that need a bus, the keyring or a registrar start their own.
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
