#!/usr/bin/env python3
"""Checks a ZIP archive with four independent readers.

Usage: zip_readers.py ARCHIVE [--expect DIR] [--readers python,bsdtar,7zz,java]

Every reader must accept the archive and extract the same set of files with the same bytes.
With --expect, each extracted file must equal DIR/<name>, and DIR's regular files that are not
in the archive are listed (the caller decides with --exact whether that is a failure).
Prints one line per finding and "readers: ok" at the end; exits 1 on any failure.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def tree(root):
    """The regular files with their bytes, and the links (to folders, or dangling: link
    entries) as ('link', target)."""
    files = {}
    for dirpath, dirs, names in os.walk(root):
        for n in dirs + names:
            p = os.path.join(dirpath, n)
            if os.path.islink(p):
                files[os.path.relpath(p, root)] = ('link', os.readlink(p))
            elif os.path.isfile(p):
                rel = os.path.relpath(p, root)
                with open(p, 'rb') as f:
                    files[rel] = f.read()
    return files


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode('utf-8', 'replace')


def read_python(archive, out):
    with zipfile.ZipFile(archive) as zf:
        bad = zf.testzip()
        if bad is not None:
            return 'testzip reports a bad entry: %s' % bad
        for info in zf.infolist():
            if info.is_dir():
                continue
            target = os.path.join(out, info.filename)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, 'wb') as f:
                f.write(zf.read(info))
    make_links(archive, out)
    return None


def read_bsdtar(archive, out):
    rc, text = run(['bsdtar', '-tf', archive])
    if rc != 0:
        return 'bsdtar -t failed: ' + text.strip()
    rc, text = run(['bsdtar', '-xf', archive, '-C', out])
    if rc != 0:
        return 'bsdtar -x failed: ' + text.strip()
    return None


def read_7zz(archive, out):
    rc, text = run(['7zz', 't', archive])
    if rc != 0 or 'Everything is Ok' not in text:
        return '7zz t failed: ' + text.strip()[-400:]
    rc, text = run(['7zz', 'x', '-y', '-o' + out, archive])
    if rc != 0:
        return '7zz x failed: ' + text.strip()[-400:]
    return None


def read_java(archive, out):
    rc, text = run(['java', os.path.join(HERE, 'CheckZip.java'), archive, out])
    if rc != 0:
        return 'java.util.zip failed: ' + text.strip()[-400:]
    make_links(archive, out)
    return None


def make_links(archive, out):
    """A reader that writes a link entry's data as a file has read the target: the link is
    made from it, as bsdtar and 7-Zip make it themselves."""
    with zipfile.ZipFile(archive) as zf:
        for info in zf.infolist():
            if (info.external_attr >> 16) & 0o170000 == 0o120000:
                p = os.path.join(out, info.filename)
                with open(p, 'rb') as f:
                    target = f.read()
                os.unlink(p)
                os.symlink(target, p)


READERS = {'python': read_python, 'bsdtar': read_bsdtar, '7zz': read_7zz, 'java': read_java}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('archive')
    ap.add_argument('--expect')
    ap.add_argument('--exact', action='store_true')
    ap.add_argument('--readers', default='python,bsdtar,7zz,java')
    args = ap.parse_args()
    failures = []
    trees = {}
    work = tempfile.mkdtemp(prefix='readers-')
    try:
        for name in args.readers.split(','):
            out = os.path.join(work, name)
            os.makedirs(out)
            try:
                err = READERS[name](args.archive, out)
            except Exception as e:  # a reader that throws has refused the archive
                err = '%s raised %r' % (name, e)
            if err:
                failures.append(err)
            else:
                trees[name] = tree(out)
        names = list(trees)
        for other in names[1:]:
            if trees[other] != trees[names[0]]:
                a, b = trees[names[0]], trees[other]
                diff = sorted(set(a) ^ set(b)) or [k for k in a if a[k] != b.get(k)]
                failures.append('%s and %s disagree on %s' % (names[0], other, diff[:5]))
        if args.expect and names:
            got = trees[names[0]]
            for rel, data in got.items():
                p = os.path.join(args.expect, rel)
                if isinstance(data, tuple):
                    if not os.path.islink(p) or os.readlink(p) != data[1]:
                        failures.append('link entry %s is not the link in %s' % (rel, args.expect))
                    continue
                if not os.path.isfile(p):
                    failures.append('entry %s has no file in %s' % (rel, args.expect))
                    continue
                with open(p, 'rb') as f:
                    if f.read() != data:
                        failures.append('entry %s differs from its file' % rel)
            if args.exact:
                for name in os.listdir(args.expect):
                    p = os.path.join(args.expect, name)
                    if os.path.isfile(p) and not os.path.islink(p) and name not in got:
                        failures.append('file %s is not in the archive' % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    if failures:
        return 1
    print('readers: ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
