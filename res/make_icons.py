#!/usr/bin/env python3
"""Draws the program's two icons and writes them as single-image, 32-bit Windows icon files.

Run from anywhere: python3 res/make_icons.py  (writes res/refresh.ico and res/zelvarion.ico).
The artwork is drawn from geometry with 4x4 supersampling, so the output is reproducible.

The build draws the desktop's copies of the brand icon at each size with
python3 res/make_icons.py --png SIZE OUT.png  (a plain RGBA PNG, for the hicolor theme).
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # supersampling per axis


def render(size, shade):
    """shade(x, y) -> (r, g, b, a) in 0..1 for a point in unit coordinates (0..1)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                r, g, b = (acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3])
            else:
                r = g = b = 0.0
            row.append(tuple(int(round(v * 255)) for v in (r, g, b, a)))
        rows.append(row)
    return rows


def ico_bytes(rows):
    size = len(rows)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + bytes(pixels) + mask
    entry = struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack('<HHH', 0, 1, 1) + entry + image


def png_bytes(rows):
    size = len(rows)
    raw = b''.join(b'\x00' + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    # 8 bits per channel, colour type 6 (RGBA), no interlace.
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def refresh_shade(x, y):
    """A blue circular arrow, open at the top right, with its head pointing clockwise."""
    cx, cy = 0.5, 0.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    ang = math.degrees(math.atan2(-dy, dx)) % 360  # 0 = east, counter-clockwise
    blue = (0.13, 0.45, 0.85, 1.0)
    if 0.26 <= r <= 0.38 and not (20 <= ang <= 80):
        return blue
    # arrow head at the end of the ring (angle 80 deg), pointing clockwise
    hx, hy = cx + 0.32 * math.cos(math.radians(80)), cy - 0.32 * math.sin(math.radians(80))
    tx, ty = math.cos(math.radians(-10)), -math.sin(math.radians(-10))  # tangent, clockwise
    nx, ny = -ty, tx
    u = (x - hx) * tx + (y - hy) * ty
    v = (x - hx) * nx + (y - hy) * ny
    if -0.02 <= u <= 0.16 and abs(v) <= 0.14 * (1 - (u + 0.02) / 0.18):
        return blue
    return (0, 0, 0, 0)


def brand_shade(x, y):
    """A teal rounded tile with a white shell-like dome and a stylised Z across it."""
    m, rad = 0.06, 0.18
    qx = min(max(x, m + rad), 1 - m - rad)
    qy = min(max(y, m + rad), 1 - m - rad)
    if math.hypot(x - qx, y - qy) > rad:
        return (0, 0, 0, 0)
    t = y
    tile = (0.05 + 0.10 * t, 0.55 - 0.25 * t, 0.55 - 0.15 * t, 1.0)
    # dome (shell) outline
    dx, dy = (x - 0.5) / 0.34, (y - 0.56) / 0.26
    d = math.hypot(dx, dy)
    if y <= 0.60 and 0.86 <= d <= 1.0:
        return (0.95, 0.97, 0.95, 1.0)
    if y <= 0.60 and d < 0.86:
        # the Z inside the dome
        zl, zr, zt, zb = 0.36, 0.64, 0.38, 0.56
        th = 0.045
        if zl <= x <= zr and (abs(y - zt) <= th / 2 or abs(y - zb) <= th / 2):
            return (1.0, 0.84, 0.25, 1.0)
        if zt <= y <= zb:
            k = (y - zt) / (zb - zt)
            xd = zr - k * (zr - zl)
            if abs(x - xd) <= th * 0.8:
                return (1.0, 0.84, 0.25, 1.0)
        return (0.10, 0.40, 0.42, 1.0)
    # the base line under the dome
    if 0.62 <= y <= 0.67 and 0.14 <= x <= 0.86:
        return (0.95, 0.97, 0.95, 1.0)
    return tile


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--png':
        with open(sys.argv[3], 'wb') as f:
            f.write(png_bytes(render(int(sys.argv[2]), brand_shade)))
        return
    here = os.path.dirname(os.path.abspath(__file__))
    for name, size, shade in (('refresh.ico', 48, refresh_shade),
                              ('zelvarion.ico', 128, brand_shade)):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(ico_bytes(render(size, shade)))


if __name__ == '__main__':
    main()
