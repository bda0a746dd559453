#!/usr/bin/env python3
"""Makes the hand-built BH samples of this folder, byte by byte.

No tool available to us writes BH archives, so these samples are assembled from the header
layout directly: 37 fixed bytes (signature "BH" 05 07), the name, an optional block of
further data, then the member data. Deflate members are raw Deflate streams from zlib;
encrypted members use traditional zip encryption with a fixed (not random) header so the
output is reproducible. Each archive gets an <archive>.expect.json manifest in the format of
the shared fixtures.

Run from anywhere: python3 make_bh_samples.py  (writes next to itself)
"""
import hashlib
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DOS_TIME = ((2020 - 1980) << 25) | (5 << 21) | (17 << 16) | (12 << 11) | (34 << 5) | (56 // 2)
ISO_TIME = "2020-05-17T12:34:56"


def crc32(b):
    return zlib.crc32(b) & 0xFFFFFFFF


class ZipCrypto:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for c in password:
            self.update(c)

    @staticmethod
    def _crc(c, b):
        return (zlib.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF) & 0xFFFFFFFF

    def update(self, p):
        self.k[0] = self._crc(self.k[0], p)
        self.k[1] = ((self.k[1] + (self.k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        self.k[2] = self._crc(self.k[2], self.k[1] >> 24)

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)


def deflate_raw(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def member(name, content, method=0, version=3, attr=0x20, flags=0, follow=b"",
           password=None, listed=True):
    """One member: header, name, further data, member data; and its manifest entry."""
    raw_name = name.encode("ascii")
    is_dir = bool(attr & 0x10)
    crc = crc32(content) if content else 0
    if method == 0:
        data = content
    elif method in (2, 8):
        data = deflate_raw(content)
    else:  # a method no reader knows: any bytes
        data = b"\x55" * 16
    if password is not None:
        keys = ZipCrypto(password.encode())
        head = keys.encrypt(bytes(range(1, 11)) + bytes([(crc >> 16) & 0xFF, crc >> 24]))
        if version < 3:  # old archives encipher the data from fresh keys
            keys = ZipCrypto(password.encode())
        data = head + keys.encrypt(data)
        flags |= 1
    hdr = struct.pack("<4s7B5I3H", b"BH\x05\x07", 0, 0, 37, version, 0, flags, method,
                      DOS_TIME, len(data), len(content), crc, attr, 0, len(raw_name), len(follow))
    assert len(hdr) == 37
    entry = None
    if listed:
        entry = {
            "name": name.replace("\\", "/") + ("/" if is_dir else ""),
            "size": 0 if is_dir else len(content),
            "crc32": "%08x" % crc,
            "mtime": ISO_TIME,
            "sha256": None if is_dir else hashlib.sha256(content).hexdigest(),
            "is_dir": is_dir,
            "method": method,
            "packed_size": len(data),
            "encrypted": password is not None,
        }
    return hdr + raw_name + follow + data, entry


TEXT = b"".join(b"BH sample line %03d: the quick brown fox jumps over the lazy dog\r\n" % i
                for i in range(60))
NOISE = bytes((i * 7919 + (i >> 3) * 104729) & 0xFF for i in range(3000))

SAMPLES = {
    "bh_stored.bh": (None, "stored members (method 0), an empty file, a folder entry, and a "
                           "member with 4 bytes of further header data after its name", [
        dict(name="README.TXT", content=TEXT),
        dict(name="DATA", content=b"", attr=0x10),
        dict(name="DATA\\ZERO.BIN", content=b""),
        dict(name="DATA\\NOISE.BIN", content=NOISE, attr=0x21, follow=b"\x01\x02\x03\x04"),
    ]),
    "bh_deflate.bh": (None, "raw Deflate members from zlib: method 8 (option bits 1, as zip's "
                            "maximum) and method 2", [
        dict(name="TEXT8.TXT", content=TEXT, method=8, flags=2),
        dict(name="TEXT2.TXT", content=TEXT[:1000], method=2),
        dict(name="NOISE8.BIN", content=NOISE, method=8),
    ]),
    "bh_encrypted.bh": ("secret", "traditional zip encryption, password 'secret': a version-3 "
                                  "stored member and a version-2 Deflate member whose data is "
                                  "enciphered from fresh keys after the encryption header", [
        dict(name="PLAIN3.TXT", content=TEXT, method=0, password="secret"),
        dict(name="DEFL2.TXT", content=TEXT, method=8, version=2, password="secret"),
    ]),
    "bh_oddities.bh": (None, "a member with a 300-byte name (not listed, passed over), a member "
                             "of unknown method 9 (listed; extraction reports 25326 and goes "
                             "on), then an ordinary stored member", [
        dict(name="L" * 300, content=b"long name", listed=False),
        dict(name="METHOD9.BIN", content=b"x" * 40, method=9),
        dict(name="AFTER.TXT", content=b"still read\r\n"),
    ]),
}


def main():
    for archive, (password, note, members) in SAMPLES.items():
        blob = b""
        entries = []
        for m in members:
            data, entry = member(**m)
            blob += data
            if entry:
                entries.append(entry)
        with open(os.path.join(HERE, archive), "wb") as f:
            f.write(blob)
        manifest = {
            "archive": archive,
            "format": "bh",
            "made_by": "tests/fixtures-made/bh/make_bh_samples.py (hand-built, byte by byte)",
            "password": password,
            "members": entries,
            "notes": [note],
            "archive_size": len(blob),
            "archive_sha256": hashlib.sha256(blob).hexdigest(),
        }
        with open(os.path.join(HERE, archive + ".expect.json"), "w") as f:
            json.dump(manifest, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
