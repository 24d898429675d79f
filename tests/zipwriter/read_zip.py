#!/usr/bin/env python3
"""Lists a zip archive with Python's own zipfile reader, one line per entry:
name|method|flags|crc|compressed|size|Y-M-D H:M:S|external|offset|central extra hex|made by|data
where data is the CRC-32 of the bytes zipfile extracted (it checks the CRC
itself and prints BAD when the data does not read back)."""
import sys
import zipfile
import zlib

with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        try:
            data = "%08x" % (zlib.crc32(archive.read(info)) & 0xFFFFFFFF)
        except Exception as error:  # a bad CRC, a bad stream
            data = "BAD " + type(error).__name__
        print("|".join([
            info.filename,
            str(info.compress_type),
            str(info.flag_bits),
            "%08x" % info.CRC,
            str(info.compress_size),
            str(info.file_size),
            "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
            "%08x" % info.external_attr,
            str(info.header_offset),
            info.extra.hex(),
            "%d.%d" % (info.create_system, info.create_version),
            data,
        ]))
