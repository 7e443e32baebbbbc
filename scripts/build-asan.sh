#!/usr/bin/env bash
# Configures and builds into build-asan/ with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzz targets: the given targets, or everything.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVPQ_SANITIZE=ON -DVPQ_FUZZ=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-asan -j"$(nproc)" "${targets[@]}"
