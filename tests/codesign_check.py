#!/usr/bin/env python3
"""Checks, independently of the producer, that every code page hash of a
signed 64-bit Mach-O file is the SHA-256 of its page.

Usage: codesign_check.py FILE   (status 0: all match; 1: one does not, or
the file holds no signature of that kind)
"""
import hashlib
import struct
import sys


def page_hashes_match(data):
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    if magic != 0xFEEDFACF:
        return False, "not a 64-bit Mach-O file"
    at, signature = 32, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == 0x1D:  # LC_CODE_SIGNATURE
            signature = struct.unpack_from("<II", data, at + 8)
        at += size
    if signature is None:
        return False, "no code signature"
    offset, _ = signature
    blob_magic, _, count = struct.unpack_from(">III", data, offset)
    if blob_magic != 0xFADE0CC0:
        return False, "no SuperBlob"
    for i in range(count):
        slot, blob = struct.unpack_from(">II", data, offset + 12 + 8 * i)
        directory = offset + blob
        if slot != 0 or struct.unpack_from(">I", data, directory)[0] != 0xFADE0C02:
            continue
        fields = struct.unpack_from(">IIIIIIIBBBB", data, directory + 8)
        hash_offset, code_slots, code_limit = fields[2], fields[5], fields[6]
        hash_size, page_shift = fields[7], fields[10]
        for page in range(code_slots):
            start = page << page_shift
            digest = hashlib.sha256(data[start:min(start + (1 << page_shift), code_limit)]).digest()
            stored = directory + hash_offset + page * hash_size
            if digest != data[stored:stored + hash_size]:
                return False, f"page {page} does not match its hash"
        return True, f"{code_slots} pages of {1 << page_shift} bytes match"
    return False, "no code directory"


if __name__ == "__main__":
    ok, why = page_hashes_match(open(sys.argv[1], "rb").read())
    print(f"{sys.argv[1]}: {why}")
    sys.exit(0 if ok else 1)
