#!/usr/bin/env python3
"""A producer renews the code signature of a signed Mach-O template.

Makes a small signed Mach-O file of its own (a __TEXT segment holding a
description area across two pages, an ad-hoc CodeDirectory with the SHA-256
of each page), has the producer re-target it, and checks every page hash of
the result with codesign_check, which shares no code with the producer.

Usage: signature_test.py PRODUCER [WINE_RUN PREFIX]  (a Windows producer under Wine)
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codesign_check import page_hashes_match  # noqa: E402

PAGE_SHIFT = 12
PAGES = 3
AREA_AT = 7000  # across the second and third pages
PRISTINE = b'{"app":"../create-dmg/create-dmg","args":[],"env":[]}'


def signed_macho():
    code_size = PAGES << PAGE_SHIFT
    segment = (struct.pack("<II", 0x19, 72) + b"__TEXT".ljust(16, b"\0") +
               struct.pack("<QQQQiiII", 0, code_size, 0, code_size, 5, 5, 0, 0))
    ident = b"fixture\0"
    directory_size = 44 + len(ident) + 32 * PAGES
    blob_size = 12 + 8 + directory_size
    signature = struct.pack("<IIII", 0x1D, 16, code_size, blob_size)
    commands = segment + signature
    header = struct.pack("<IiiIIIII", 0xFEEDFACF, 0x0100000C, 0, 2, 2, len(commands), 0, 0)
    code = bytearray((header + commands).ljust(code_size, b"\0"))
    code[AREA_AT:AREA_AT + 2048] = PRISTINE.ljust(2048, b"\0")
    hashes = b"".join(hashlib.sha256(code[p << PAGE_SHIFT:(p + 1) << PAGE_SHIFT]).digest()
                      for p in range(PAGES))
    directory = struct.pack(">IIIIIIIIIBBBBI", 0xFADE0C02, directory_size, 0x20400, 0x2,
                            44 + len(ident), 44, 0, PAGES, code_size, 32, 2, 0, PAGE_SHIFT, 0)
    blob = struct.pack(">IIIII", 0xFADE0CC0, blob_size, 1, 0, 20) + directory + ident + hashes
    return bytes(code) + blob


def main():
    producer = sys.argv[1]
    wine = sys.argv[2:4]
    # Another build of the same sources under test (make test-musl); the Windows producer stays.
    if os.environ.get("ZARVO_TEST_BIN") and not wine:
        producer = os.path.join(os.environ["ZARVO_TEST_BIN"], "zarvogen")
    # Wine's drive Z: is the Unix root.
    name = (lambda path: "Z:" + path) if wine else (lambda path: path)
    with tempfile.TemporaryDirectory(prefix="zarvo-signature-") as work:
        template, made = os.path.join(work, "template"), os.path.join(work, "made")
        with open(template, "wb") as f:
            f.write(signed_macho())
        ok, why = page_hashes_match(open(template, "rb").read())
        if not ok:
            print("FAIL: the fixture itself:", why)
            return 1
        create = wine + [producer, "create", "--template", name(template), "--env", "A=b",
                         name(made), "/bin/echo", "x" * 100]
        result = subprocess.run(create, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        # A producer built without SHA-256 (the static musl ones) must say so and make nothing.
        if os.environ.get("ZARVO_TEST_NO_SIGNATURES") and not wine:
            said = "built without a SHA-256 library to renew it" in result.stderr
            if result.returncode != 1 or not said or os.path.exists(made):
                print("FAIL: a producer without SHA-256:", result.returncode, result.stderr)
                return 1
            print(result.stderr.strip())
            return 0
        if not os.path.exists(made):
            print("FAIL: create:", result.returncode, result.stderr)
            return 1
        data = open(made, "rb").read()
        ok, why = page_hashes_match(data)
        print(made + ":", why)
        if not ok:
            return 1
        if b'"app":"/bin/echo"' not in data[AREA_AT:AREA_AT + 2048]:
            print("FAIL: the description was not written in its area")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
