#!/usr/bin/env python3
"""Makes damaged packages and reads rebuilt ones with Python's own zipfile
module, a zip reader and writer independent of ours.

usage:
  package_tool.py make OUT DOCUMENT_XML PARTS_DIR
      Writes a macro-enabled package whose word/document.xml is DOCUMENT_XML
      and whose other parts come from PARTS_DIR (an unpacked package), plus a
      core-properties part naming the creator "Round Trip" and a macro project
      part last, then damages it as a crash while saving would: the macro
      project's data is cut off and the central directory never written.
  package_tool.py read ARCHIVE OUT_DIR
      Prints the entry names in central-directory order, one a line, and
      extracts the entries below OUT_DIR; exits 1 when an entry does not read
      back (bad CRC, bad data).
"""
import os
import random
import sys
import zipfile


def make(out, document, parts_dir):
    core = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"'
            ' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Round Trip</dc:creator>'
            '</cp:coreProperties>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for root, _, files in sorted(os.walk(parts_dir)):
            for name in sorted(files):
                path = os.path.join(root, name)
                entry = os.path.relpath(path, parts_dir).replace(os.sep, "/")
                if entry in ("word/document.xml", "docProps/core.xml"):
                    continue
                package.write(path, entry)
        package.write(document, "word/document.xml")
        package.writestr("docProps/core.xml", core)
        rng = random.Random(7)
        package.writestr("word/vbaProject.bin", bytes(rng.getrandbits(8) for _ in range(4096)))
        last = package.getinfo("word/vbaProject.bin")
    # Cut inside the macro project's data: no central directory survives.
    with open(out, "r+b") as f:
        f.truncate(last.header_offset + 30 + len("word/vbaProject.bin") + last.compress_size // 2)


def read(archive, out_dir):
    ok = True
    with zipfile.ZipFile(archive) as package:
        for info in package.infolist():
            print(info.filename)
            try:
                data = package.read(info)
            except Exception as error:
                print("BAD %s: %s" % (info.filename, error), file=sys.stderr)
                ok = False
                continue
            path = os.path.join(out_dir, *info.filename.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    return 0 if ok else 1


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(*sys.argv[2:5])
        sys.exit(0)
    sys.exit(read(*sys.argv[2:4]))
