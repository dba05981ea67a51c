#!/usr/bin/env bash
# Restore and verify of a backup tree of about 300 MB in 15,000 files (300 folders), against a
# loop of `bsdtar -xf` over the same archives, in one run.
# Usage: bench/restore/run.sh [build/bin]
# The trees lie in /dev/shm when it has room, so that the disk does not hide the programs' cost;
# every step reads its archives from the page cache.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 1500000 ]; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/veltback-restore-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst" "$work/home" "$work/run" "$work/tools"
# No scheduler is reached from here.
for tool in systemctl crontab; do printf '#!/bin/sh\nexit 1\n' >"$work/tools/$tool"; chmod +x "$work/tools/$tool"; done
export PATH="$work/tools:$PATH" VELTBACK_DRIVES="C=$work/src;D=$work/dst" VELTBACK_CONFIG="$work/VeltBack.conf" \
  VELTBACK_LOG="$work/VeltBack.LOG" VELTBACK_SAGE=none HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY
printf '[Options]\nAutoStartDelay=0\n[Backup]\nCounter=1\nList0="Backup: C: --> D:, "\n' >"$VELTBACK_CONFIG"

python3 - "$work/src" <<'PY'
import os, random, sys
random.seed(13)
root = sys.argv[1]
words = [w.encode() for w in "backup archive restore drive folder file zip log entry data the of and".split()]
total = 0
for d in range(300):
    folder = os.path.join(root, 'group%02d' % (d // 30), 'dir%03d' % d)
    os.makedirs(folder)
    for f in range(50):
        size = int(random.expovariate(1 / 20000)) + 64
        if f % 4 == 0:
            data = os.urandom(size)            # incompressible, as photos and archives are
        else:
            out = bytearray()
            while len(out) < size:
                out += random.choice(words) + b' '
            data = bytes(out[:size])
        with open(os.path.join(folder, 'file%02d.%s' % (f, 'bin' if f % 4 == 0 else 'txt')), 'wb') as fh:
            fh.write(data)
        total += size
print('tree: 15000 files in 300 folders, %.0f MB' % (total / 1e6))
PY

timed() {  # prints elapsed, user and system seconds of a command
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  cat "$work/time"
}
read -r secs user sys < <(timed sh -c "echo | '$bin/veltback' A")
echo "full backup run:            ${secs}s"
archives=$(find "$work/dst/BAK_C" -name '$backup.zip' | wc -l)
echo "archives: $archives, $(du -sm "$work/dst" | cut -f1) MB"

read -r rsecs ruser rsys < <(timed "$bin/veltback" --restore 'D:\BAK_C' "$work/restored")
tail -1 "$work/out"
loop() {
  cd "$work/dst/BAK_C"
  find . -name '$backup.zip' | while read -r zip; do
    dir="$work/bsdtar/$(dirname "$zip")"
    mkdir -p "$dir"
    bsdtar -xf "$zip" -C "$dir"
  done
}
export -f loop; export work
read -r bsecs buser bsys < <(timed bash -c loop)
diff -r "$work/restored" "$work/bsdtar" >/dev/null && echo "restored tree equals bsdtar's"
echo "veltback --restore:         ${rsecs}s (user ${ruser}s, system ${rsys}s)"
echo "bsdtar -xf loop ($archives): ${bsecs}s (user ${buser}s, system ${bsys}s)"

read -r vsecs vuser vsys < <(timed "$bin/veltback" --verify)
summary=$(tail -1 "$work/out")
echo "$summary"
bytes=$(echo "$summary" | sed -n 's/.* entries, \([0-9]*\) bytes.*/\1/p')
echo "veltback --verify:          ${vsecs}s (user ${vuser}s, system ${vsys}s): $(awk "BEGIN{printf \"%.0f\", $bytes/1e6/($vuser+$vsys)}") MB/s of inflated data per core"
