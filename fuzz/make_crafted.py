#!/usr/bin/env python3
"""Crafted archives for the reader's fuzz corpus: bytes that claim much and hold little, each at
most 64 KiB (the fuzzers' -max_len). The reader must answer each within the work and memory
budget that archive_reader_fuzz.cpp checks.

Usage: make_crafted.py OUTDIR
"""
import os
import struct
import sys

LIMIT = 65536


def local(name, flags=0, csize=0, usize=0, extra=b"", method=0, crc=0, version=10):
    return (b"PK\x03\x04" + struct.pack("<HHHIIIIHH", version, flags, method, 0, crc, csize, usize,
                                        len(name), len(extra)) + name + extra)


def central(name, offset, flags=0, csize=0, usize=0, extra=b"", method=0, crc=0, version=10):
    return (b"PK\x01\x02" + struct.pack("<HHHHIIIIHHHHHII", 0x0314, version, flags, method, 0, crc,
                                        csize, usize, len(name), len(extra), 0, 0, 0, 0, offset)
            + name + extra)


def end_record(count, size, start, comment=b""):
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, size, start, len(comment)) + comment


def fill(head, unit):
    return head + unit * ((LIMIT - len(head)) // len(unit))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {}
    # An entry with a data descriptor and sizes 0, followed by nothing but descriptor signatures
    # whose sizes never match: every one is a candidate.
    seeds["descriptor-signatures"] = fill(local(b"a", flags=8), b"PK\x07\x08")
    # The same with sizes that match further and further away.
    seeds["descriptor-near-misses"] = fill(local(b"a", flags=8), b"PK\x07\x08" + struct.pack("<III", 0, 1, 0))
    # Local headers of one-byte names and no data, as many as fit, and no directory.
    seeds["tiny-entries"] = fill(b"", local(b"a"))
    # Tiny entries each announcing a descriptor that the next header's bytes cannot be.
    seeds["tiny-descriptor-entries"] = fill(b"", local(b"a", flags=8))
    # Headers and signatures every few bytes, for the -FF search of the next header.
    seeds["dense-signatures"] = fill(local(b"a"), b"PK\x03\x04PK\x01\x02")
    # One entry whose directory claims 65535 records of a directory with room for one.
    one = local(b"a")
    cd = central(b"a", 0)
    seeds["count-beyond-directory"] = one + cd + end_record(0xFFFF, 0xFFFFFFFF, len(one))
    # Extra fields made of empty blocks, and one whose block length runs past its end.
    empty_blocks = b"\x01\x99\x00\x00" * 8000
    seeds["extra-of-empty-blocks"] = local(b"a", extra=empty_blocks[:65535 - 3]) + central(b"a", 0) + end_record(1, 0, 0)
    seeds["extra-past-its-end"] = (local(b"a", extra=b"UT\xff\xff") + central(b"a", 0, extra=b"UT\xff\xff")
                                   + end_record(1, 0, 0))
    # A Zip64 end record that claims a huge count and size.
    z64 = (b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, 2**63, 2**63, 2**63, 0)
           + b"PK\x06\x07" + struct.pack("<IQI", 0, len(one) + len(cd), 1))
    seeds["zip64-huge-claims"] = one + cd + z64 + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    for name, data in seeds.items():
        assert len(data) <= LIMIT, name
        with open(os.path.join(out, "crafted-" + name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
