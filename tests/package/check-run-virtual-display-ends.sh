#!/usr/bin/env bash
# scripts/run.sh's wrapper without a display, however the program ends: by a signal of its own (a
# crash, `kill -9`, a closed pipe), or by Ctrl+C or `kill` on the wrapper. Each time the wrapper
# ends soon after the program, with the program's status, and takes the display, the bus and its
# folders with it. Asked for the version or the help, it starts nothing and only prints.
# Usage: check-run-virtual-display-ends.sh <program> <source folder>
set -uo pipefail
program=$1 source=$2
wrapper=$source/scripts/run-virtual-display.sh
# Each wait is bounded far above a start of the display on a loaded machine (ctest's time-out
# bounds the whole).
bound=1200 # steps of 0.05 s
export TMPDIR=$(mktemp -d)
work=$(mktemp -d "${TMPDIR%/*}/ends.XXXXXX")
runner=""
# A wrapper that did not end is ended here, with its display and bus (which name the run's folder
# on their command lines), so that a failure leaves nothing running.
cleanup() {
  [ -n "$runner" ] && kill -KILL -- "-$runner" 2>/dev/null
  [ -s "$work/group" ] && kill -KILL -- "-$(cat "$work/group")" 2>/dev/null
  for p in $(pgrep -f -- "$TMPDIR/brivane-run"); do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$TMPDIR" "$work"
}
trap cleanup EXIT
fail() {
  [ -f "$work/out" ] && cat "$work/out" >&2
  echo "FAIL: $*" >&2
  exit 1
}

# Starts the wrapper as a terminal without a desktop session does, in a process group of its own
# (so that Ctrl+C can reach the group), on the given command line; `runner` is its PID. Started
# from a terminal, it gets SIGINT as it is (a script's background command has it ignored).
start() {
  : >"$work/out"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
    -u XDG_RUNTIME_DIR --default-signal=INT \
    setsid "$wrapper" "$@" >"$work/out" 2>&1 </dev/null &
  runner=$!
}

# The program's PID, from the wrapper's start message, once it runs.
started_pid() {
  local pid=""
  for _ in $(seq 1 "$bound"); do
    pid=$(sed -n 's/.*(PID \([0-9]*\)).*/\1/p' "$work/out")
    [ -n "$pid" ] && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.05
  done
  echo "$pid"
}

# The display and the bus that run for the wrapper: they name its folder on their command lines.
helpers() { pgrep -f -- "$TMPDIR/brivane-run" | tr '\n' ' '; }

# Waits for the wrapper to end and checks its status, then that nothing of the run is left.
# <case> <expected status> <program's PID> <helper PIDs>
ended() {
  local name=$1 expected=$2 pid=$3 helpers=$4 status
  for _ in $(seq 1 "$bound"); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$runner" 2>/dev/null; then
    fail "$name: the wrapper still runs $((bound / 20)) s after the program ended" \
      "($(ps -o pcpu=,args= -p "$runner"))"
  fi
  wait "$runner"
  status=$?
  runner=""
  [ "$status" -eq "$expected" ] || fail "$name: ended with status $status, not $expected"
  for p in $pid $helpers; do
    ! kill -0 "$p" 2>/dev/null || fail "$name: process $p left: $(ps -o args= -p "$p")"
  done
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: left in the temporary folder: $(ls -A "$TMPDIR")"
  local display
  display=$(sed -n 's/^display \([0-9]*\)$/\1/p' "$work/out")
  if [ -n "$display" ]; then
    # Unless another X server (another run's) has taken the number since.
    local owner
    owner=$(tr -d ' ' <"/tmp/.X$display-lock" 2>/dev/null)
    if [ -z "$owner" ] || grep -qw -- "$owner" <<<"$helpers" || ! kill -0 "$owner" 2>/dev/null; then
      [ ! -e "/tmp/.X$display-lock" ] && [ ! -e "/tmp/.X11-unix/X$display" ] ||
        fail "$name: the display's files are left"
    fi
  fi
  echo "$name: ended with status $status, nothing left"
}

# A program that says which display it has, waits until the test has seen its display and bus,
# then ends by the signal given.
program_ending_by() {
  echo "echo display \${DISPLAY#:}; while [ ! -e '$work/go' ]; do sleep 0.05; done; kill -$1 \$\$"
}

# Ended by a signal of its own: a crash, `kill -9`, and a pipe closed under it (sent by itself,
# so that the shell does not stand in between).
for signal in SEGV KILL PIPE; do
  rm -f "$work/go"
  start bash -c "$(program_ending_by "$signal")"
  pid=$(started_pid)
  [ -n "$pid" ] || fail "$signal: no PID in the start message"
  helpers=$(helpers)
  [ "$(wc -w <<<"$helpers")" -ge 2 ] || fail "$signal: no display and bus found: $helpers"
  touch "$work/go"
  ended "ended by SIG$signal" $((128 + $(kill -l "$signal"))) "$pid" "$helpers"
done

# A real closed pipe: the program's output read by `head -3` (as in `scripts/run.sh --help |
# head -3` before that needed no display), the program writing on until the pipe breaks. The pipe
# ends the program whatever SIGPIPE was at the test's start.
: >"$work/out"
(
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
    -u XDG_RUNTIME_DIR setsid bash -c 'echo $$ >"$1/group"; shift; exec "$@"' - "$work" \
    env --default-signal=PIPE "$wrapper" yes 2>"$work/out" | head -3 >"$work/head"
  echo "${PIPESTATUS[0]}" >"$work/pipe-status"
) &
runner=$!
ended "a closed pipe" 0 "" ""
[ "$(cat "$work/head")" = $'y\ny\ny' ] || fail "a closed pipe: read $(cat "$work/head")"
[ "$(cat "$work/pipe-status")" -eq 141 ] ||
  fail "a closed pipe: the wrapper ended with status $(cat "$work/pipe-status"), not 141"

# Ctrl+C in the terminal (SIGINT to the whole group), and `kill` on the wrapper alone (SIGTERM):
# the program is asked to end, and ends by that signal (a program of its own would end cleanly).
for stop in "INT group" "TERM wrapper"; do
  read -r signal target <<<"$stop"
  start sleep 600
  pid=$(started_pid)
  [ -n "$pid" ] || fail "$stop: no PID in the start message"
  helpers=$(helpers)
  [ "$(wc -w <<<"$helpers")" -ge 2 ] || fail "$stop: no display and bus found: $helpers"
  if [ "$target" = group ]; then kill "-$signal" -- "-$runner"; else kill "-$signal" "$runner"; fi
  ended "SIG$signal to the $target" 143 "$pid" "$helpers"
done

# The version and the help only print: no display or bus started, no message about one.
fake=$work/bin
mkdir -p "$fake"
for helper in Xvfb dbus-daemon; do
  printf '#!/bin/sh\necho "%s started" >>"%s/started"\nexit 1\n' "$helper" "$work" >"$fake/$helper"
  chmod +x "$fake/$helper"
done
PATH=$fake:$PATH
for option in --version --help -h; do
  rm -f "$work/started"
  start "$program" "$option"
  ended "$option" 0 "" ""
  [ ! -e "$work/started" ] || fail "$option: started $(cat "$work/started")"
  # What the program prints by itself, and nothing more.
  expected=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" 2>&1)
  [ -n "$expected" ] && [ "$(cat "$work/out")" = "$expected" ] ||
    fail "$option: printed other than the program's own text"
done
echo "the wrapper ended with its program each time, and left nothing"
