#!/usr/bin/env bash
# Times whole veltzip runs and reports their peak memory.
# Usage: bench/zip/run.sh [build/bin]
# The files lie in /dev/shm when it is there, so that the disk does not hide the engine's own cost.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/veltback-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs veltzip in a folder; prints elapsed seconds, user CPU seconds and the maximum resident set.
timed() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -f '%e %U %M' "$bin/veltzip" "$@" 2>"$work/time" >/dev/null) || true
  tail -1 "$work/time"
}

mkdir "$work/big"
head -c $((2 << 30)) /dev/urandom >"$work/big/data.bin"
cat "$work/big/data.bin" >/dev/null   # from the page cache, as a second run would be
read -r secs user kib < <(timed "$work/big" -q -0 "$work/big.zip" data.bin)
echo "store 2 GiB file:            ${secs}s (user ${user}s, $(awk "BEGIN{printf \"%.2f\", 2.147483648/$user}") GB/s of CPU)  max RSS ${kib} KiB"
rm -f "$work/big.zip" "$work/big/data.bin"

mkdir "$work/many"
python3 - "$work/many" <<'PY'
import os, sys
d = sys.argv[1]
for i in range(10000):
    with open(os.path.join(d, 'f%05d.txt' % i), 'wb') as f:
        f.write(os.urandom(256 + i % 4096))
    os.utime(os.path.join(d, 'f%05d.txt' % i), (1600000000, 1600000000))
PY
read -r secs user kib < <(timed "$work/many" -q -0 -u "$work/many.zip" '*.*')
echo "create 10,000 entries:       ${secs}s  max RSS ${kib} KiB"
echo changed >>"$work/many/f04242.txt"
read -r secs user kib < <(timed "$work/many" -q -0 -u "$work/many.zip" '*.*')
echo "update 10,000, one changed:  ${secs}s  max RSS ${kib} KiB"
read -r secs user kib < <(timed "$work/many" -q -0 -u "$work/many.zip" '*.*')
echo "update 10,000, none changed: ${secs}s  max RSS ${kib} KiB"

# Crafted archives that claim much and hold little: reading them costs about what their size
# does (each answers 3).
python3 - "$work" <<'PY'
import struct, sys
d = sys.argv[1]
def local(name, flags=0):
    return b'PK\x03\x04' + struct.pack('<HHHIIIIHH', 10, flags, 0, 0, 0, 0, 0, len(name), 0) + name
open(d + '/descriptors.zip', 'wb').write(local(b'a', 8) + b'PK\x07\x08' * (1 << 18))
open(d + '/tiny.zip', 'wb').write(local(b'a') * 1000000)
PY
read -r secs user kib < <(timed "$work" -q -u "$work/descriptors.zip" none)
echo "read 1 MiB of descriptor signatures: ${secs}s  max RSS ${kib} KiB"
read -r secs user kib < <(timed "$work" -q -u "$work/tiny.zip" none)
echo "read 31 MB of empty local headers:   ${secs}s  max RSS ${kib} KiB"
