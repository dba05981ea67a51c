#!/usr/bin/env bash
# Runs one fuzz target a fixed number of iterations on a fresh seed corpus.
# Usage: run_fuzz.sh TARGET archives|words|bytes RUNS [VELTZIP]
set -euo pipefail
target=$1 kind=$2 runs=$3 veltzip=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veltback-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
mkdir -p "$corpus" "$work/src"
if [ "$kind" = archives ]; then
  # Real archives of the four tools and of veltzip itself.
  printf 'alpha alpha alpha\n' >"$work/src/a.txt"
  seq 1 300 >"$work/src/b.txt"
  head -c 700 /dev/urandom >"$work/src/c.bin"
  : >"$work/src/empty"
  python3 "$here/../tests/zip/make_foreign.py" "$work/src" "$corpus" a.txt b.txt c.bin empty
  # And bytes that claim much and hold little: the reader answers them within its budget.
  python3 "$here/make_crafted.py" "$corpus"
  if [ -n "$veltzip" ]; then
    (cd "$work/src" && "$veltzip" -q "$corpus/veltzip.zip" '*.*' && "$veltzip" -q -P -r "$corpus/tree.zip" .)
  fi
elif [ "$kind" = bytes ]; then
  # Level, chunk size and copies, then the data: text, a program's bytes, a run, noise.
  { printf '\x05\x40\x03'; head -c 20000 "$here/../README.md"; } >"$corpus/text"
  { printf '\x08\x02\x02'; head -c 30000 /bin/ls; } >"$corpus/program"
  { printf '\x00\xff\x07'; head -c 3000 /dev/zero; } >"$corpus/run"
  { printf '\x02\x10\x01'; head -c 9000 /dev/urandom; } >"$corpus/noise"
else
  printf 'zip.exe -q -6  -u -a  -S -x@"x" "D:\\BAK_C\\A\\$backup.zip" "*.*"' >"$corpus/line"
  printf '[a-c]*\x01Beta' >"$corpus/set"
  printf '*.*\x01README' >"$corpus/star"
  printf 'my file;1\x01program.files' >"$corpus/short"
fi
cd "$work"
# The budget of one input: no more than 2 s and no single allocation above 64 MiB (a crafted
# archive of 64 KiB once cost the reader a second); the process as a whole, the sanitizer's
# quarantine included, stays below 1 GiB. The reader's target checks its reads and entries itself.
"$target" -runs="$runs" -max_len=65536 -timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=64 "$corpus"
