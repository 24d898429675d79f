#!/usr/bin/env python3
"""Writes test packages with Python's own zipfile module, an independent zip
writer, and the files they hold (under expected/) for comparison.

usage: make_packages.py OUTDIR
"""
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_docm import Unseekable  # noqa: E402

out = sys.argv[1]
rng = random.Random(20240611)


def xml_text(size):
    words = ["<w:p>", "<w:r>", "<w:t>", "Recovered", "paragraph", "text", "</w:t>", "</w:r>", "</w:p>",
             "table", "cell", "bold", "italic", "&amp;", "docm", "macro"]
    parts = []
    total = 0
    while total < size:
        w = rng.choice(words) + " "
        parts.append(w)
        total += len(w)
    return "".join(parts)[:size].encode()


def random_bytes(size):
    return bytes(rng.getrandbits(8) for _ in range(size))


contents = {
    "[Content_Types].xml": xml_text(1500),
    "_rels/.rels": xml_text(600),
    "word/document.xml": xml_text(300_000),
    "word/media/image1.png": random_bytes(70_000),
    "word/vbaProject.bin": random_bytes(9_000),
    "docProps/app.xml": b"<Properties/>",
    "empty.txt": b"",
}
stored = {"word/media/image1.png"}

expected = os.path.join(out, "expected")
for name, data in contents.items():
    path = os.path.join(expected, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def add_all(zf, force_zip64=False):
    zf.writestr("docProps/", b"")  # a folder entry
    for name, data in contents.items():
        method = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
        info.compress_type = method
        with zf.open(info, "w", force_zip64=force_zip64) as w:
            w.write(data)


# An intact package.
with zipfile.ZipFile(os.path.join(out, "intact.zip"), "w") as zf:
    add_all(zf)


# Written to a stream that cannot seek back: every local header has flag bit 3
# and zero sizes, and the sizes follow the data in a descriptor.
with open(os.path.join(out, "descriptors.zip"), "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w") as zf:
        add_all(zf)

# Every entry with a Zip64 extra block in its local header and 0xFFFFFFFF in
# both size fields.
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w") as zf:
    add_all(zf, force_zip64=True)

# A stored padding entry puts the next local header across the 1 MiB seam.
seam_header = 1048576 - 16
pad_name = "pad.bin"
pad = b"\x00" * (seam_header - 30 - len(pad_name))
with zipfile.ZipFile(os.path.join(out, "seam.zip"), "w") as zf:
    info = zipfile.ZipInfo(pad_name, date_time=(2024, 1, 2, 3, 4, 6))
    zf.writestr(info, pad, compress_type=zipfile.ZIP_STORED)
    for name in ("word/document.xml", "_rels/.rels"):
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
        zf.writestr(info, contents[name], compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(os.path.join(out, "seam.zip")) as zf:
    assert zf.getinfo("word/document.xml").header_offset == seam_header
