#!/usr/bin/env bash
# Runs a program on a virtual display (Xvfb) with a session bus of its own when there is none,
# and a per-user runtime folder of its own when there is none, until the program ends: Ctrl+C in
# the terminal (or `kill <pid>`) ends the program first, then the bus and the display, and nothing
# is left behind (the display's files, the bus socket, the runtime and temporary folders).
# Asked only for its version or help (`--version`, `--help`, `-h`), the program prints them and
# ends without a display: it runs as it is, with nothing started around it.
# Usage: run-virtual-display.sh <program> [arguments...]
set -uo pipefail
program=$1
shift
for argument in "$@"; do
  case $argument in
  --version | --help | -h) exec "$program" "$@" ;;
  esac
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brivane-run.XXXXXX") || exit 1
xvfb="" bus="" pid=""
stop() { # <pid>: SIGTERM, then waits for it to end
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  stop "$pid"
  stop "$bus"
  stop "$xvfb"
  rm -rf "$tmp"
}
trap cleanup EXIT
# Ctrl+C, `kill`, or the end of the terminal asks the program to end (SIGTERM: a program started
# in the background of a script inherits an ignored SIGINT) and the script waits for it to end;
# before the program has started, the script ends at once. The display and the bus run in sessions
# of their own, so the terminal's signal does not end them under the program.
interrupted=""
interrupt() { # <status to end with before the program has started>
  interrupted=1
  [ -n "$pid" ] || exit "$1"
  kill -TERM "$pid" 2>/dev/null
}
trap 'interrupt 130' INT
trap 'interrupt 143' TERM
trap 'interrupt 129' HUP

# Without a login session there is no per-user runtime folder: Qt and the sound client would then
# make their own in the temporary folder (runtime-$USER, pulse-*, with a link to the latter in
# ~/.config/pulse) and leave them there. This run's own folder goes with the run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 0700 "$tmp/runtime" || exit 1
  export XDG_RUNTIME_DIR=$tmp/runtime
fi

# The display: the first free number from 99, reached only with this run's cookie.
export XAUTHORITY=$tmp/Xauthority
touch "$XAUTHORITY"
for display in $(seq 99 199); do
  [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
  xauth -q -f "$XAUTHORITY" add ":$display" . "$(mcookie)"
  setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" \
    >"$tmp/xvfb.log" 2>&1 </dev/null &
  xvfb=$!
  # Ready once its socket is there; a number taken meanwhile by another server makes it end.
  while kill -0 "$xvfb" 2>/dev/null && [ ! -S "/tmp/.X11-unix/X$display" ]; do sleep 0.05; done
  kill -0 "$xvfb" 2>/dev/null && break
  wait "$xvfb" 2>/dev/null
  xvfb=""
  xauth -q -f "$XAUTHORITY" remove ":$display"
done
if [ -z "$xvfb" ]; then
  echo "No virtual display could be started:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  setsid dbus-daemon --session --nofork --nopidfile --address="unix:path=$tmp/bus" \
    >"$tmp/bus.log" 2>&1 </dev/null &
  bus=$!
  while kill -0 "$bus" 2>/dev/null && [ ! -S "$tmp/bus" ]; do sleep 0.05; done
  if ! kill -0 "$bus" 2>/dev/null; then
    echo "No session bus could be started:" >&2
    cat "$tmp/bus.log" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/bus
fi

"$program" "$@" &
pid=$!
echo "No display: the program (PID $pid) runs on a virtual display and shows nothing;" \
  "Ctrl+C or \`kill $pid\` stops it." >&2
# A trapped signal ends `wait` early (a status above 128 while the program may still run): only
# then is it waited for again. A status above 128 without one is the program's own (it ended by a
# signal: a crash, `kill -9`, a closed pipe). Waited for once more after it has ended, bash gives
# its status again, or 127 where it keeps none.
wait "$pid"
status=$?
while [ -n "$interrupted" ]; do
  interrupted=""
  wait "$pid"
  next=$?
  [ "$next" -eq 127 ] && break
  status=$next
done
pid=""
exit "$status"
