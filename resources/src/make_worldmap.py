#!/usr/bin/env python3
"""Coastlines of the world map, converted once into resources/worldmap/coast.bin.

Source: the crude GSHHG shorelines (public domain / LGPL, Debian package gmt-gshhg-low), read
through the GMT command line (package gmt). Both are needed only to run this script; the result
is committed, so builds never need them.

Format (little-endian): int16 number of lines; per line an int16 point count and that many int16
pairs (longitude, latitude) in hundredths of a degree. The program projects the points onto the
520 x 280 map with the projection fitted to the 24 places of the world-time window.

    apt-get install gmt gmt-gshhg-low
    python3 resources/src/make_worldmap.py
"""
import os
import struct
import subprocess

MIN_AREA_KM2 = 5000   # smaller islands vanish at this map size
TOLERANCE = 0.35      # degrees: below a pixel of the map


def segments():
    out = subprocess.run(["gmt", "coast", "-Rd", "-Dc", "-W", "-M", "-A%d" % MIN_AREA_KM2],
                         check=True, capture_output=True, text=True).stdout
    seg = []
    for line in out.splitlines():
        if line.startswith(">"):
            if len(seg) > 1:
                yield seg
            seg = []
            continue
        parts = line.split()
        if len(parts) >= 2:
            seg.append((float(parts[0]), float(parts[1])))
    if len(seg) > 1:
        yield seg


def simplify(points, tol):
    """Douglas-Peucker."""
    if len(points) < 3:
        return points
    (x1, y1), (x2, y2) = points[0], points[-1]
    dx, dy = x2 - x1, y2 - y1
    norm = (dx * dx + dy * dy) ** 0.5
    best, index = -1.0, 0
    for i in range(1, len(points) - 1):
        px, py = points[i]
        if norm == 0:
            d = ((px - x1) ** 2 + (py - y1) ** 2) ** 0.5
        else:
            d = abs(dy * px - dx * py + x2 * y1 - y2 * x1) / norm
        if d > best:
            best, index = d, i
    if best <= tol:
        return [points[0], points[-1]]
    left = simplify(points[:index + 1], tol)
    return left[:-1] + simplify(points[index:], tol)


def main():
    lines = []
    for seg in segments():
        s = simplify(seg, TOLERANCE)
        if len(s) >= 2:
            lines.append(s)
    data = bytearray(struct.pack("<h", len(lines)))
    for s in lines:
        data += struct.pack("<h", len(s))
        for lon, lat in s:
            data += struct.pack("<hh", round(lon * 100), round(lat * 100))
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "worldmap", "coast.bin")
    with open(target, "wb") as f:
        f.write(data)
    print("%d Linien, %d Punkte, %d Bytes -> %s" % (len(lines), sum(len(s) for s in lines), len(data),
                                                    os.path.normpath(target)))


if __name__ == "__main__":
    main()
