#!/usr/bin/env bash
# Runs one fuzz target a fixed number of iterations on a fresh seed corpus.
# Usage: run_fuzz.sh TARGET archives|words RUNS [VELTZIP]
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
  if [ -n "$veltzip" ]; then
    (cd "$work/src" && "$veltzip" -q "$corpus/veltzip.zip" '*.*' && "$veltzip" -q -P -r "$corpus/tree.zip" .)
  fi
else
  printf 'zip.exe -q -6  -u -a  -S -x@"x" "D:\\BAK_C\\A\\$backup.zip" "*.*"' >"$corpus/line"
  printf '[a-c]*\x01Beta' >"$corpus/set"
  printf '*.*\x01README' >"$corpus/star"
  printf 'my file;1\x01program.files' >"$corpus/short"
fi
cd "$work"
"$target" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=1024 "$corpus"
