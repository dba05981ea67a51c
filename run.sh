#!/usr/bin/env bash
# Builds VeltBack and shows it at work on a small demo folder.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure_deps.sh
ensure_deps build

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTBACK_TESTS=OFF -DVELTBACK_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec scripts/backup_demo.sh build/bin
