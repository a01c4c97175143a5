#!/usr/bin/env bash
# The program started as scripts/run.sh starts it without a display, then Ctrl+C in its terminal
# (SIGINT to the whole process group): the program ends cleanly (status 0, no broken display
# connection), before its display and bus, and nothing of the run is left behind.
# Usage: check-run-virtual-display.sh <program> <source folder> <bundle identifier>
set -uo pipefail
program=$1 source=$2 id=$3
out=$(mktemp)
runner=""
cleanup() {
  [ -n "$runner" ] && kill -TERM -- "-$runner" 2>/dev/null
  rm -f "$out"
}
trap cleanup EXIT
fail() {
  cat "$out" >&2
  echo "FAIL: $*" >&2
  exit 1
}
# A temporary folder of its own, to see what the run leaves there.
export TMPDIR=$(mktemp -d)
trap 'cleanup; rm -rf "$TMPDIR"' EXIT

# As a terminal without a desktop session starts it (over SSH without a login session, in a
# container, after `su`): a process group of its own (setsid), no display, no bus and no
# per-user runtime folder.
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
  -u XDG_RUNTIME_DIR \
  setsid "$source/scripts/run-virtual-display.sh" "$program" >"$out" 2>&1 </dev/null &
runner=$!

# The start message names the program's PID (each wait below is bounded well above a start on a
# loaded machine; ctest's time-out bounds the whole).
pid=""
for _ in $(seq 1 1800); do
  pid=$(sed -n 's/.*(PID \([0-9]*\)).*/\1/p' "$out")
  [ -n "$pid" ] && break
  kill -0 "$runner" 2>/dev/null || fail "the runner ended before the program started"
  sleep 0.05
done
[ -n "$pid" ] || fail "no PID in the start message"
grep -q "kill $pid" "$out" || fail "the start message does not say how to end it"
# Running once it owns its name on the run's own bus (its display connection is open by then).
bus=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
display=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=:\([0-9]*\)$/\1/p')
[ -n "$bus" ] && [ -n "$display" ] || fail "no bus or display given to the program"
owned=""
for _ in $(seq 1 1800); do
  if DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$id" 2>/dev/null |
      grep -q 'boolean true'; then
    owned=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
  sleep 0.05
done
[ -n "$owned" ] || fail "the program did not take its name on the bus"
# The display and the bus name the run's folder on their command lines.
helpers=$(pgrep -f -- "$TMPDIR/brivane-run" | tr '\n' ' ')
[ "$(wc -w <<<"$helpers")" -ge 2 ] || fail "no display and bus found: $helpers"

# Ctrl+C.
kill -INT -- "-$runner"
status=0
wait "$runner" || status=$?
runner=""
[ "$status" -eq 0 ] || fail "ended with status $status after Ctrl+C"
! grep -qi "connection broke\|could not connect to display" "$out" || fail "the display went first"
for p in $pid $helpers; do
  ! kill -0 "$p" 2>/dev/null || fail "process $p left: $(ps -o args= -p "$p")"
done
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
# The sound client's runtime link (to a folder in the temporary one) in the user's settings.
links=$(find "${XDG_CONFIG_HOME:-$HOME/.config}" "$HOME/.config" -name '*-runtime' 2>/dev/null)
[ -z "$links" ] || fail "runtime links left in the settings: $links"
# The display's files, unless another X server (another run's) has taken the number since.
owner=$(tr -d ' ' <"/tmp/.X$display-lock" 2>/dev/null)
if [ -z "$owner" ] || grep -qw -- "$owner" <<<"$helpers" || ! kill -0 "$owner" 2>/dev/null; then
  [ ! -e "/tmp/.X$display-lock" ] && [ ! -e "/tmp/.X11-unix/X$display" ] ||
    fail "the display's files are left"
fi
echo "ended cleanly on Ctrl+C: the program $pid, then the display and the bus ($helpers)"
