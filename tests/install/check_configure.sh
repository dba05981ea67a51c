#!/usr/bin/env bash
# Configures the tree as a machine with only the build packages would: without GoogleTest and
# Google Benchmark. The configure goes through and says in one line what it leaves out.
set -euo pipefail
source=$1
cmake=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
log=$("$cmake" -S "$source" -B "$out" -G Ninja -DVELTBACK_TESTS=ON -DVELTBACK_BENCH=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1) ||
  { echo "$log"; echo "FAIL: the configure without GoogleTest failed" >&2; exit 1; }
lines=$(grep -c '^-- Left out: ' <<<"$log" || true)
[ "$lines" = 1 ] || { echo "$log"; echo "FAIL: expected one 'Left out' line, got $lines" >&2; exit 1; }
grep '^-- Left out: ' <<<"$log" | grep -q 'the tests (GoogleTest not found)' ||
  { echo "FAIL: the line does not name the tests" >&2; exit 1; }
grep '^-- Left out: ' <<<"$log" | grep -q 'crc32_bench (Google Benchmark not found)' ||
  { echo "FAIL: the line does not name the benchmark" >&2; exit 1; }
# The programs' targets are there, the test programs' are not.
"$cmake" --build "$out" --target help >"$out/targets"
grep -q '^veltback:' "$out/targets" && grep -q '^veltzip:' "$out/targets" ||
  { echo "FAIL: the programs are not part of that build" >&2; exit 1; }
if grep -q '^e2e_tests:' "$out/targets"; then echo "FAIL: tests configured without GoogleTest" >&2; exit 1; fi
echo "$(grep '^-- Left out: ' <<<"$log")"
