#!/usr/bin/python3
"""Writes the fuzz targets' seed inputs, made from the third-party test data, into one folder per
target, then touches STAMP: make_seeds.py TESTDATA_DIR OUT_DIR STAMP. Nothing is written into the
source tree. Without the test data it writes nothing and leaves STAMP absent, so that a build does
not need the data (the tests do) and the next build tries again."""

import hashlib
import json
import pathlib
import struct
import sys

testdata = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])
stamp = pathlib.Path(sys.argv[3])

if not testdata.is_dir():
    print(f"make_seeds.py: no test data folder {testdata} (OSTREL_TESTDATA_DIR); no seeds", file=sys.stderr)
    sys.exit(0)


def write(target, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


json_files = sorted((testdata / "json").glob("*.json"))

# The JSON reader: the parsing suite as it is.
for path in json_files:
    write("json_reader", path.read_bytes())

# URLs: each test's input, alone (first byte 0) or after its base and a NUL (first byte 1).
for case in json.loads((testdata / "url" / "urltestdata.json").read_text(encoding="utf-8")):
    if not isinstance(case, dict):
        continue
    text = case["input"].encode("utf-8", "surrogatepass")
    write("url", b"\x00" + text)
    if case.get("base"):
        base = case["base"].encode("utf-8", "surrogatepass")
        if b"\x00" not in base:
            write("url", b"\x01" + base + b"\x00" + text)

# GLB files: cut after the first chunk (the inspector reads no further) so that they stay small.
for path in sorted((testdata / "glb").rglob("*.glb")):
    data = path.read_bytes()
    if len(data) >= 20:
        data = data[: 20 + struct.unpack_from("<I", data, 12)[0]]
    write("glb_anchor", data[:65536])

# Answers: the parsing suite's documents as bodies of a success, a client error and a server
# error, and one unreadable body.
for path in json_files:
    body = path.read_bytes()[:8192]
    for status in (200, 404, 503):
        write("response", struct.pack(">HB", status, 0) + body)
write("response", struct.pack(">HB", 200, 2) + b"{")
write("response", struct.pack(">HB", 500, 1) + b"too large")

stamp.parent.mkdir(parents=True, exist_ok=True)
stamp.touch()
