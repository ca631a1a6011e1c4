#!/usr/bin/env python3
"""Builds the extension package (.oxt) from this folder: build_oxt.py OUT.oxt [VERSION].

The toolbar pictures are drawn here (an envelope), so the repository holds no binary files."""
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = [
    "META-INF/manifest.xml",
    "description.xml",
    "description/beschreibung.txt",
    "Addons.xcu",
    "ProtocolHandler.xcu",
    "Jobs.xcu",
    "WriterWindowState.xcu",
    "vardeno_writer.py",
    "pythonpath/vardeno_link.py",
]


def png(size):
    """An envelope in the program's blue on a transparent ground, RGBA."""
    blue, white = (0x1F, 0x4E, 0x8C, 0xFF), (0xFF, 0xFF, 0xFF, 0xFF)
    clear = (0, 0, 0, 0)
    top, bottom = size // 4, size - size // 4
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            if top <= y < bottom and 1 <= x < size - 1:
                edge = y in (top, bottom - 1) or x in (1, size - 2)
                # The flap: two lines from the upper corners to the middle.
                dy = y - top
                flap = abs(x - (size - 1) / 2) <= (size / 2 - 1) - dy * (size / 2) / (bottom - top) + 0.6 and \
                    abs(x - (size - 1) / 2) >= (size / 2 - 1) - dy * (size / 2) / (bottom - top) - 0.6
                px = blue if edge or flap else white
            else:
                px = clear
            row += bytes(px)
        rows.append(bytes(row))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + \
        chunk(b"IEND", b"")


def main():
    if len(sys.argv) < 2:
        sys.exit("Aufruf: build_oxt.py AUSGABE.oxt [VERSION]")
    out = sys.argv[1]
    version = sys.argv[2] if len(sys.argv) > 2 else "1.0.0"
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in FILES:
            with open(os.path.join(HERE, name), "rb") as f:
                data = f.read()
            if name == "description.xml":
                data = data.replace(b"@VERSION@", version.encode())
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
        for size in (16, 26):
            info = zipfile.ZipInfo("icons/adresse_%d.png" % size, date_time=(2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            z.writestr(info, png(size))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
