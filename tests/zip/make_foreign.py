#!/usr/bin/env python3
"""Makes archives of a folder's files with other tools, for tests of the engine's reader.

Usage: make_foreign.py SRC OUTDIR [FILE...]

Writes into OUTDIR: py.zip (Python's zipfile, deflated), pydd.zip (the same written to a stream
that cannot seek, so every entry has a data descriptor), pypre.zip (1000 bytes of preamble that
the offsets count), pyz64.zip (Zip64 blocks forced on every entry), bsdtar.zip, 7zz.zip and
jar.zip. A tool that is missing is skipped with a
line on standard error.
"""
import io
import os
import shutil
import subprocess
import sys
import zipfile


class NoSeek(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def main():
    src, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    names = sys.argv[3:] or sorted(n for n in os.listdir(src) if os.path.isfile(os.path.join(src, n)))
    os.makedirs(out, exist_ok=True)
    os.chdir(src)
    with zipfile.ZipFile(os.path.join(out, 'py.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.write(n)
    with open(os.path.join(out, 'pydd.zip'), 'wb') as f:
        with zipfile.ZipFile(NoSeek(f), 'w', zipfile.ZIP_DEFLATED) as z:
            for n in names:
                z.write(n)
    with open(os.path.join(out, 'pypre.zip'), 'wb') as f:
        f.write(b'#' * 1000)
        with zipfile.ZipFile(f, 'a', zipfile.ZIP_DEFLATED) as z:
            for n in names:
                z.write(n)
    with zipfile.ZipFile(os.path.join(out, 'pyz64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        for n in names:
            with open(n, 'rb') as src, z.open(zipfile.ZipInfo.from_file(n), 'w', force_zip64=True) as dst:
                dst.write(src.read())
    tools = {
        'bsdtar.zip': ['bsdtar', '-a', '-cf'],
        '7zz.zip': ['7zz', 'a', '-tzip', '-bd', '-bso0'],
        'jar.zip': ['jar', 'cf'],
    }
    for archive, cmd in tools.items():
        if not shutil.which(cmd[0]):
            print('make_foreign: %s not found, %s skipped' % (cmd[0], archive), file=sys.stderr)
            continue
        subprocess.run(cmd + [os.path.join(out, archive)] + names, check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == '__main__':
    main()
