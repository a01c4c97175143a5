#!/usr/bin/env bash
# The build's icon step as a build without a login session runs it (no per-user runtime folder,
# no display): it writes every size and leaves nothing in the temporary folder.
# Usage: check-render-icon.sh <brivane_render_icon> <icon.svg>
set -uo pipefail
tool=$1 svg=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir "$work/tmp" "$work/out"
sizes="16 48 256"
# As the build runs it (app/CMakeLists.txt).
env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen \
  "$tool" "$svg" "$work/out" $sizes || fail "the tool ended with status $?"
name=$(basename "$svg" .svg)
for size in $sizes; do
  [ -s "$work/out/${size}x${size}/$name.png" ] || fail "no ${size}x${size} rendering"
done
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
echo "rendered $sizes; nothing left in the temporary folder"
