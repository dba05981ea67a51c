#!/usr/bin/env bash
# Shows veltzip at work on a small demo folder in a scratch directory.
# Usage: scripts/demo.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
demo=$(mktemp -d "${TMPDIR:-/tmp}/veltback-demo-XXXXXX")
trap 'rm -rf "$demo"' EXIT
cd "$demo"
mkdir docs
printf 'Shopping list\n- bread\n- tea\n' >docs/list.txt
printf 'Dear diary,\ntoday I made a backup.\n' >docs/diary.txt
seq 1 2000 >docs/numbers.csv
printf 'not archived without -S\n' >docs/.hidden
touch -d '2024-03-01 10:00:00' docs/*

say() { printf '\n$ %s\n' "$*"; }
run() {
  say "veltzip $*"
  set +e
  (cd docs && "$bin/veltzip" "$@" 2>&1)
  local rc=$?
  set -e
  echo "(exit code $rc)"
}
list() { python3 -m zipfile -l "$demo/backup.zip"; }

run -q -u ../backup.zip '*.*'
list
run -q -u ../backup.zip '*.*'
printf -- '- milk\n' >>docs/list.txt
printf 'a new file\n' >docs/new.txt
run -q -u ../backup.zip '*.*'
list
mkdir copies
run -q -C -u ../copies/ '*.txt'
say ls copies
ls copies
say python3 -m zipfile -t backup.zip
python3 -m zipfile -t "$demo/backup.zip" && echo "all entries good"
