#!/usr/bin/env bash
# The program's figures at rest and at start, in one run, with the machine's load beside each:
# - the SIP engine registered and idle beside a lean SIP peer (peer_sip_idle.sh);
# - the whole program signed in and idle for a minute, as launched and after every section, in a
#   process of its own beside the fake service's (rig_cpu_percent: that process's share apart)
#   (processor time, resident memory whole, anonymous and file-backed, and by library group;
#   service requests; each thread with its wake-ups per second and share of a core, most
#   wake-ups first), and the same once the start's tail is over (after the first 15 s:
#   settled_cpu_percent and the "settled thread" lines, the program as it sits in the tray);
# - from exec: a bare Qt Widgets window (the floor) and the first window of a new user, and with
#   a stored session the signed-in main window, the registrar's 200 to the REGISTER and the line
#   online (needs root, see bench_journey).
# Usage: bench/rest_and_start.sh <build folder> [engine idle seconds]
set -euo pipefail
build=$(realpath "${1:?build folder}")
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../tests/support
export BRIVANE_TEST_DATA=${BRIVANE_TEST_DATA:-$support/data} QT_QPA_PLATFORM=offscreen
load() { echo "-- $1 (load $(cut -d' ' -f1-3 /proc/loadavg))"; }
journey() { "$support/private-world.sh" "$support/with-keyring.sh" "$build/bench/bench_journey" "$@" 2>&1 | grep -E '^BM_|MiB$|^(settled )?threads? |^-- after' || true; }

load "SIP engine at rest beside the lean peer, ${seconds} s"
"$support/with-session-bus.sh" "$here/peer_sip_idle.sh" "$build" "$seconds" | grep -v '^BM_'
load "whole program signed in, idle 60 s, as launched"
BRIVANE_BENCH_IDLE=1 BRIVANE_BENCH_SMAPS=1 journey --benchmark_filter='BM_IdleRegistered/every_section:0'
load "whole program signed in, idle 60 s, after every section"
BRIVANE_BENCH_IDLE=1 BRIVANE_BENCH_SMAPS=1 journey --benchmark_filter='BM_IdleRegistered/every_section:1'
load "from exec"
journey --benchmark_filter='BM_Exec'
load "end"
