#!/usr/bin/env bash
# Runs one test inside a private D-Bus session with a gnome-keyring of its own, unlocked with a
# throw-away password, in a temporary home that is deleted afterwards.
set -uo pipefail
if [ "${BRIVANE_KEYRING_SESSION:-}" != 1 ]; then
  export BRIVANE_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 0700 "$tmp/runtime" "$tmp/data" "$tmp/config" "$tmp/cache"
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/data" \
  XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
printf '%s' brivane-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done
"$@"
