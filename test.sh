#!/usr/bin/env bash
# Builds VeltBack and runs every test: the unit and end-to-end suite, then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure_deps.sh
ensure_deps test

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTBACK_TESTS=ON -DVELTBACK_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
export QT_QPA_PLATFORM=offscreen
# The Zip64 test with files past 4 GiB runs too; it skips itself where the disk lacks the room.
export VELTBACK_BIG_TESTS=${VELTBACK_BIG_TESTS:-1}
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTBACK_FUZZ=ON -DVELTBACK_TESTS=OFF -DVELTBACK_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_targets
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout 900
fi
