#!/usr/bin/env bash
# Installs what is missing (clang and its fuzzer and sanitizer runtime included), builds the
# libFuzzer targets with clang into build-fuzz/, and runs them.
#   scripts/fuzz.sh                      every target, 60 seconds each
#   scripts/fuzz.sh all 300              every target, 5 minutes each
#   scripts/fuzz.sh hid_descriptor 600   one target (fuzz/fuzz_<name>.cpp) for 10 minutes
#   scripts/fuzz.sh redactor 600         the log redactor: a secret planted after any keyword, glued
#                                        to anything, must never survive
#   scripts/fuzz.sh links 600            "tel" links, pasted numbers and pairing codes: a link dials
#                                        the number of its own text or nothing, a code normalizes
#                                        to itself
# A target's dictionary, fuzz/<name>.dict (the keys, keywords and punctuation it looks for), is
# given to it when there is one. New inputs go to build-fuzz/corpus/<name> (fuzz/corpus/<name> is
# only read); a crash or a broken property stops the run and leaves its input in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIVANE_BUILD_FUZZ=ON -DBRIVANE_BUILD_TESTS=OFF -DBRIVANE_BUILD_APP=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

seconds="${2:-60}"
if [ "${1:-all}" != all ]; then
  names=("$1")
else
  names=()
  for source in fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    names+=("${name#fuzz_}")
  done
fi
mkdir -p build-fuzz/artifacts
for name in "${names[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  options=(-max_total_time="$seconds" -max_len=8192 -artifact_prefix="build-fuzz/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== fuzz_$name for $seconds s"
  "build-fuzz/fuzz/fuzz_$name" "${options[@]}" "build-fuzz/corpus/$name" "${seeds[@]}"
done
