#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a man reader need:
# the programs (stripped), the menu entry, the icons, the man pages and the docs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/veltback bin/veltback-windows bin/veltzip bin/libsage.so \
         share/applications/veltback.desktop \
         share/icons/hicolor/scalable/apps/veltback.svg \
         share/icons/hicolor/32x32/apps/veltback.png \
         share/man/man1/veltback.1 share/man/man1/veltzip.1 \
         share/doc/veltback/README.md share/doc/veltback/LICENSE; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done

# Stripped: no debug sections and no symbol table left in the installed programs.
for f in bin/veltback bin/veltback-windows bin/veltzip bin/libsage.so; do
  if readelf -S "$prefix/$f" | grep -qE '\.debug_|\.symtab'; then fail "$f is not stripped"; fi
done
# A run on the terminal loads no library of the windows: those are the windows program's alone.
if ldd "$prefix/bin/veltback" | grep -q libQt6; then fail "veltback loads Qt: $(ldd "$prefix/bin/veltback" | grep libQt6)"; fi
# The build keeps its debug information (a RelWithDebInfo build, as ./run.sh makes).
if grep -q 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt"; then
  readelf -S "$build/bin/veltback" | grep -q '\.debug_info' || fail "the build lost its debug information"
fi

desktop=$prefix/share/applications/veltback.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
grep -qx "Exec=$prefix/bin/veltback" "$desktop" || fail "Exec is not the full command: $(grep ^Exec "$desktop")"
grep -qx 'Categories=Utility;Archiving;' "$desktop" || fail "wrong categories"
# A prefix with a blank: the Exec stands in quotes, and the entry stays valid.
cmake --install "$build" --prefix "$prefix/my apps" >/dev/null
grep -qx "Exec=\"$prefix/my apps/bin/veltback\"" "$prefix/my apps/share/applications/veltback.desktop" ||
  fail "Exec with a blank is not quoted: $(grep ^Exec "$prefix/my apps/share/applications/veltback.desktop")"
desktop-file-validate "$prefix/my apps/share/applications/veltback.desktop" || fail "the quoted entry is not valid"
file "$prefix/share/icons/hicolor/32x32/apps/veltback.png" | grep -q 'PNG image data, 32 x 32' ||
  fail "the PNG icon is not 32 x 32"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/veltback.svg" || fail "the SVG icon is no SVG"
cmp -s "$prefix/share/doc/veltback/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "LICENSE differs"

# The man pages render with no warning, and name every option of the usage texts.
for page in veltback veltzip; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $page.1: $warnings"
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q 'EXIT STATUS' ||
    fail "$page.1 does not render"
done
rendered=$(MANWIDTH=200 man -l "$prefix/share/man/man1/veltback.1" 2>/dev/null)
for word in /SAGERUN /SAGESET --help --version VELTBACK_CONFIG VELTBACK_LOG VELTBACK_DRIVES \
            VELTBACK_SAGE VeltBack.conf; do
  grep -qF -- "$word" <<<"$rendered" || fail "veltback.1 does not name $word"
done
rendered=$(MANWIDTH=200 man -l "$prefix/share/man/man1/veltzip.1" 2>/dev/null)
for option in $("$prefix/bin/veltzip" --help | grep -oE '(^| )-[0-9A-Za-z@]+' | sort -u); do
  grep -qF -- "$option" <<<"$rendered" || fail "veltzip.1 does not name $option"
done
for code in 0 2 3 4 5 10 11 12 13 14 15 16 18; do
  grep -qE "^ +$code( |\$)" <<<"$rendered" || fail "veltzip.1 does not list exit code $code"
done
echo "installed and checked in $prefix"
