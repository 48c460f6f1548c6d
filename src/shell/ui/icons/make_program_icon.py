#!/usr/bin/env python3
"""Draws the program's icon (256 x 256 PNG): an SOIC-8 memory chip on a blue tile, with the
read arrow. Run from this folder; fennark.png is committed beside it."""
import struct, zlib

N, S = 256, 4  # size, supersampling per axis

def png(name, pixels):
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in pixels)
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    with open(name, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def rounded(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)

TILE_TOP, TILE_BOTTOM = (70, 120, 220), (20, 50, 140)
BODY, PIN, DOT, ARROW = (28, 28, 32), (205, 210, 215), (235, 235, 235), (255, 200, 40)

def colour(x, y):
    """The colour at a point in icon pixels, or None outside the tile."""
    if not rounded(x, y, 8, 8, 248, 248, 40):
        return None
    if inside_triangle(x, y, (92, 126), (164, 126), (128, 166)) or (115 <= x <= 141 and 84 <= y <= 127):
        return ARROW
    if rounded(x, y, 64, 72, 192, 184, 10):
        if (x - 86) ** 2 + (y - 164) ** 2 <= 49:
            return DOT
        return BODY
    for i in range(4):
        px = 74 + i * 32
        if px <= x <= px + 16 and (54 <= y <= 72 or 184 <= y <= 202):
            return PIN
    t = y / N
    return tuple(round(TILE_TOP[k] * (1 - t) + TILE_BOTTOM[k] * t) for k in range(3))

rows = []
for Y in range(N):
    row = []
    for X in range(N):
        acc = [0, 0, 0, 0]
        for sy in range(S):
            for sx in range(S):
                c = colour(X + (sx + 0.5) / S, Y + (sy + 0.5) / S)
                if c is not None:
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
        n = acc[3]
        row.append((acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // (S * S)) if n else (0, 0, 0, 0))
    rows.append(row)
png('fennark.png', rows)
