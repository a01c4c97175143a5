#!/usr/bin/env bash
# Runs ctest (with the given arguments, from a build folder) and lists what appeared in the home
# folder and at the top of /tmp during the run: with every test in a world of its own
# (private-world.sh), both lists are empty. Other programs of the machine writing there at the
# same time show up too: run it on a quiet machine, or look at the names.
# Usage: check-private-world.sh <build folder> [ctest arguments...]
set -uo pipefail
build=$1
shift
marker=$(mktemp "${TMPDIR:-/tmp}/check-private-world.XXXXXX")
sleep 1 # a file made in the same second as the marker would not be newer
env -u TMPDIR ctest --test-dir "$build" "$@"
status=$?
new_home=$(find "$HOME" -xdev -newer "$marker" ! -path "$HOME" 2>/dev/null)
new_tmp=$(find /tmp -mindepth 1 -maxdepth 1 -newer "$marker" ! -path "$marker" 2>/dev/null)
rm -f "$marker"
echo "New in $HOME during the run:"
[ -n "$new_home" ] && echo "$new_home" || echo "  nothing"
echo "New at the top of /tmp during the run:"
[ -n "$new_tmp" ] && echo "$new_tmp" || echo "  nothing"
[ -z "$new_home" ] && [ -z "$new_tmp" ] && exit "$status"
exit 1
