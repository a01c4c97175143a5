#!/usr/bin/env bash
# Runs one test in a world of its own: a temporary home with its own XDG folders and temporary
# folder, so that nothing the test, Qt or the sound and keyring clients write reaches the real
# home or /tmp; the whole world is removed when the test ends, whatever it left there.
# Usage: private-world.sh <command> [arguments...]
set -uo pipefail
world=$(mktemp -d "${TMPDIR:-/tmp}/brivane-test.XXXXXX") || exit 1
trap 'rm -rf "$world"' EXIT
mkdir -m 0700 "$world/home" "$world/runtime" "$world/tmp"
mkdir -p "$world/home/.config" "$world/home/.local/share" "$world/home/.local/state" \
  "$world/home/.cache"
export HOME=$world/home TMPDIR=$world/tmp XDG_RUNTIME_DIR=$world/runtime \
  XDG_CONFIG_HOME=$world/home/.config XDG_DATA_HOME=$world/home/.local/share \
  XDG_STATE_HOME=$world/home/.local/state XDG_CACHE_HOME=$world/home/.cache
# Not `exec`: the world is removed once the test has ended.
"$@"
