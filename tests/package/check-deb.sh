#!/usr/bin/env bash
# Makes the Debian package from the build folder, unpacks it into a temporary folder and checks
# it as a user's system would see it: its dependencies, its desktop entry and icons, and the
# unpacked program itself, started offscreen on a private session bus.
# Usage: check-deb.sh <build folder> <source folder> <bundle identifier>
set -euo pipefail
build=$1 source=$2 id=$3
tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$tmp"/out/*.deb)
root=$tmp/root
dpkg-deb -x "$deb" "$root"

# The dependencies are exactly the run-time packages of the install script.
expected=$(grep -v -e '^#' -e '^[[:space:]]*$' "$source/scripts/runtime-packages.txt" | sort)
actual=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort)
[ "$expected" = "$actual" ] ||
  fail "Depends differs from scripts/runtime-packages.txt: $(diff <(echo "$expected") <(echo "$actual") | tr '\n' ' ')"
[ "$(dpkg-deb -f "$deb" Package)" = brivane ] || fail "package name"
# The description reads as text: a summary, then continuation lines of words (no list separators
# left by the build).
description=$(dpkg-deb -f "$deb" Description)
[ "$(sed -n 1p <<<"$description")" = "Desktop softphone for a hosted business telephone service" ] ||
  fail "description summary: $(sed -n 1p <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "no long description"
! grep -q ';' <<<"$description" || fail "stray ';' in the description: $description"

# Every shared library the program, its SIP engine module (loaded from the program's library
# folder at the engine's first start) and its media module (loaded there at the first sound,
# recording or camera) are linked with comes from one of those packages.
program=$root/usr/bin/brivane
[ -x "$program" ] || fail "no /usr/bin/brivane"
module=$root/usr/lib/brivane/brivane-sip-engine.so
[ -f "$module" ] || fail "no SIP engine module in /usr/lib/brivane"
media=$root/usr/lib/brivane/brivane-media.so
[ -f "$media" ] || fail "no media module in /usr/lib/brivane"
# The program looks for its module there, the folder fixed when it was built, and the module
# names the version the program takes.
grep -qaF /usr/lib/brivane "$program" || fail "the program does not look in /usr/lib/brivane"
version=$(readelf --wide --dyn-syms "$module" | awk '$NF == "brivane_sip_engine_version" { print $3 }')
[ -n "$version" ] || fail "the SIP engine module names no version"
readelf --wide --dyn-syms "$media" | awk '$NF == "brivane_media_version" { found = 1 } END { exit !found }' ||
  fail "the media module names no version"
# The libraries are resolved once per program (ldd) and their owners asked for in one dpkg query
# for all (each query reads the whole package database): a look-up per library took most of this
# test's time on a busy machine.
libraries=() paths=()
for elf in "$program" "$module" "$media"; do
  needed=$(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  # "libx.so.1 => /path (address)", or for the loader "/path/ld-linux... (address)"
  resolved=$(ldd "$elf" | awk -v needed="$needed" '
    BEGIN { n = split(needed, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    $2 == "=>" && ($1 in wanted) && $3 ~ /^\// { print $1, $3; next }
    $1 ~ /^\// { name = $1; sub(/.*\//, "", name); if (name in wanted) print name, $1 }')
  declare -A where=()
  while read -r library path; do
    [ -n "${where[$library]:-}" ] || where[$library]=$path
  done <<<"$resolved"
  while read -r library; do
    [ -n "${where[$library]:-}" ] || fail "$library (of $(basename "$elf")) not found"
    libraries+=("$library") paths+=("${where[$library]}")
  done <<<"$needed"
  unset where
done
# A library is known by its path, the file it links to, or its path without /usr (the package
# may have put it in /lib).
mapfile -t targets < <(readlink -f "${paths[@]}")
declare -A owners=() allowed=()
while IFS= read -r line; do
  [[ $line != "diversion by "* ]] || continue
  owned=${line#*: }
  [ -n "${owners[$owned]:-}" ] || owners[$owned]=${line%%:*}
done < <(dpkg -S "${paths[@]}" "${targets[@]}" "${paths[@]#/usr}" 2>/dev/null || true)
while read -r package; do allowed[$package]=1; done <<<"$actual"
for i in "${!libraries[@]}"; do
  path=${paths[$i]} target=${targets[$i]}
  owner=${owners[$path]:-${owners[$target]:-${owners[${path#/usr}]:-}}}
  [ -n "$owner" ] || fail "no package holds $path"
  [ -n "${allowed[$owner]:-}" ] ||
    fail "${libraries[$i]} comes from $owner, which is not a dependency"
done
# The program itself no longer waits for the SIP stack: none of it is among its own libraries.
! readelf -d "$program" | grep -q 'NEEDED.*linphone' || fail "the program links the SIP stack"
# Nor for Qt Multimedia: only its media module links it.
! readelf -d "$program" | grep -q 'NEEDED.*Multimedia' || fail "the program links Qt Multimedia"

# The desktop entry: valid, the program, both link schemes, the icon that is installed.
entry=$root/usr/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry $id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Exec=brivane %u' "$entry" || fail "Exec line"
grep -q '^MimeType=.*x-scheme-handler/tel;' "$entry" || fail "tel scheme"
grep -q '^MimeType=.*x-scheme-handler/redevovavir;' "$entry" || fail "pairing scheme"
grep -qx "Icon=$id" "$entry" || fail "Icon line"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 32 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
  [ -s "$png" ] || fail "no ${size}px icon"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
done

# The unpacked program starts offscreen in a fresh home, signed out: its window is exposed.
mkdir -m 0700 "$tmp/home" "$tmp/runtime"
run() {
  exec env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" "$@"
}
shown=$(run BRIVANE_REPORT_FIRST_SHOW=1 timeout 60 "$program" 2>"$tmp/first.log") ||
  { cat "$tmp/first.log" >&2; fail "the program did not show its window and end"; }
grep -q '^first-window-shown [0-9]' <<<"$shown" || fail "no window shown: $shown"

# Started again, it runs until asked to end (SIGTERM), then ends cleanly with status 0.
(run "$program" >"$tmp/run.log" 2>&1) &
pid=$!
for _ in $(seq 1 400); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$id" 2>/dev/null | grep -q 'boolean true' && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/run.log" >&2; fail "the program ended by itself"; }
  sleep 0.05
done
kill -TERM "$pid"
status=0
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIGTERM"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$tmp/run.log" >&2; fail "ended with status $status after SIGTERM"; }
echo "package $(basename "$deb") checked"
