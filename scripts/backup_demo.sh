#!/usr/bin/env bash
# A real unattended backup of a small demo tree into a scratch destination: the first run
# creates one archive per directory, the second finds one changed file and updates its archive;
# then the backup is verified and restored into a folder of its own.
# Usage: scripts/backup_demo.sh [folder holding veltback]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/veltback-demo-XXXXXX")
src=$scratch/home
dst=$scratch/backup-disk

mkdir -p "$src/Documents/Letters" "$src/Photos/2024" "$src/Projects/app/src" \
         "$src/Projects/app/Debug" "$src/Projects/old" "$dst"
printf 'Dear Ada,\nthe backup works.\n' > "$src/Documents/Letters/ada.txt"
seq 1 2000 | sed 's/^/line /' > "$src/Documents/notes.txt"
head -c 30000 /dev/urandom > "$src/Photos/2024/beach.jpg"
printf 'int main() { return 0; }\n' > "$src/Projects/app/src/main.cpp"
printf 'build output\n' > "$src/Projects/app/Debug/app.o"        # Debug: never backed up
printf 'keep this folder, skip what is below\n' > "$src/Projects/\$backup.hlt"
printf 'old\n' > "$src/Projects/old/readme.txt"                  # below the halt file
printf 'secret\n' > "$src/.bash_history"                        # hidden: left out

cat > "$scratch/VeltBack.conf" <<'EOF'
[Options]
AutoStartDelay=3
[Backup]
List0="Backup: C: --> D:, "
EOF

export VELTBACK_DRIVES="C=$src;D=$dst"
export VELTBACK_CONFIG=$scratch/VeltBack.conf
export VELTBACK_LOG=$scratch/VeltBack.LOG
export VELTBACK_SAGE=none
unset DISPLAY WAYLAND_DISPLAY

echo "== Demo tree: $src (drive C:), destination: $dst (drive D:)"
echo "== First run: veltback /SAGERUN"
"$bin/veltback" /SAGERUN < /dev/null && rc=0 || rc=$?
echo "   exit code $rc"

echo
echo "== What it wrote"
(cd "$dst" && find . -type f -printf '%10s  %p\n' | sort -k2)
if command -v python3 >/dev/null; then
  echo
  echo "== D:\\BAK_C\\Documents\\\$backup.zip, as Python's zipfile reads it"
  python3 -m zipfile -l "$dst/BAK_C/Documents/\$backup.zip"
fi
echo
echo "== The directory list of D:\\BAK_C\\Documents (\$backup.dir)"
tr -d '\r' < "$dst/BAK_C/Documents/\$backup.dir"

sleep 1
printf 'Dear Ada,\nthe backup works, and it noticed this change.\n' > "$src/Documents/Letters/ada.txt"
echo
echo "== Second run after changing Documents/Letters/ada.txt (Enter starts it at once)"
echo | "$bin/veltback" /SAGERUN && rc=0 || rc=$?
echo "   exit code $rc"

echo
echo "== Getting it back: veltback --verify, then --restore 'D:\\BAK_C' into $scratch/restored"
"$bin/veltback" --verify && rc=0 || rc=$?
echo "   exit code $rc"
"$bin/veltback" --restore 'D:\BAK_C' "$scratch/restored" && rc=0 || rc=$?
echo "   exit code $rc"
if diff -r "$src/Documents" "$scratch/restored/Documents" >/dev/null; then
  echo "   Documents came back as they are in the source"
else
  echo "   Documents differ from the source" >&2
fi

echo
echo "== The log: $VELTBACK_LOG"
tr -d '\r' < "$VELTBACK_LOG"
echo
echo "== Settings: $VELTBACK_CONFIG (the counter counts down to the next full backup)"
grep -E '^(Counter|List0)=' "$VELTBACK_CONFIG"
echo
echo "Everything is in $scratch; remove it with: rm -rf '$scratch'"
