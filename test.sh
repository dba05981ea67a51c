#!/usr/bin/env bash
# Builds VeltBack and runs every test: the unit and end-to-end suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the headless part of it under ThreadSanitizer,
# then the fuzz targets.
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

# The sanitizer builds, each in a folder of its own, without the benchmarks and without the files
# past 4 GiB, which there would only take time. Qt is not built for ThreadSanitizer, so its build
# leaves the windowed tests out; the headless ones run the worker and the compression threads.
# The ThreadSanitizer run leaves out the deflate tests, which run no thread, and the 70,000-entry
# archive, which there takes minutes of file system calls and no thread either.
sanitized_suite() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTBACK_TESTS=ON -DVELTBACK_BENCH=OFF \
    -DVELTBACK_SANITIZE="$2" >/dev/null
  cmake --build "$1" -j"$jobs"
  env -u VELTBACK_BIG_TESTS ctest --test-dir "$1" --output-on-failure -j"$jobs" --timeout 900 "${@:3}"
}
sanitized_suite build-asan address
sanitized_suite build-tsan thread -E '^(Deflate|Huffman|VeltzipDeflate|Zip64\.SeventyThousand)'

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTBACK_FUZZ=ON -DVELTBACK_TESTS=OFF -DVELTBACK_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_targets
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout 900
fi
