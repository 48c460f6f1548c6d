#!/usr/bin/env python3
"""Draws the main window's fallback tool-button icons (24 x 24 PNG) with plain shapes.
Run from this folder; the PNG files are committed beside it."""
import struct, zlib

N = 24

def png(name, pixels):
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in pixels)
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    with open(name + '.png', 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

class Canvas:
    def __init__(self):
        self.p = [[(0, 0, 0, 0)] * N for _ in range(N)]
    def put(self, x, y, c):
        if 0 <= x < N and 0 <= y < N:
            self.p[y][x] = c
    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)
    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c); self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c); self.rect(x1, y0, x1, y1, c)
    def poly(self, pts, c):
        for y in range(N):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y + 0.5 < yb) or (yb <= y + 0.5 < ya):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.put(x, y, c)
    def disc(self, cx, cy, r, c):
        for y in range(N):
            for x in range(N):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

BLACK, WHITE = (30, 30, 30, 255), (255, 255, 255, 255)
NAVY, BLUE = (0, 0, 128, 255), (40, 90, 200, 255)
RED, GREEN = (200, 30, 30, 255), (30, 150, 50, 255)
YELLOW, GREY = (230, 190, 60, 255), (150, 150, 150, 255)

def chip(c, y0=9, y1=20):
    c.rect(5, y0, 18, y1, BLACK)
    for x in range(6, 18, 3):
        c.rect(x, y0 - 2, x + 1, y0 - 1, GREY)
        c.rect(x, y1 + 1, x + 1, y1 + 2, GREY)
    c.disc(7.5, y0 + 2.5, 1.2, GREY)

def arrow_down(c, col):
    c.rect(10, 0, 13, 5, col); c.poly([(6, 5), (18, 5), (12, 11)], col)

def arrow_up(c, col):
    c.poly([(6, 6), (18, 6), (12, 0)], col); c.rect(10, 6, 13, 10, col)

icons = {}
def icon(f):
    icons[f.__name__] = f
    return f

@icon
def read(c): chip(c, 12, 21); arrow_down(c, GREEN)
@icon
def write(c): chip(c, 12, 21); arrow_up(c, RED)
@icon
def compare(c):
    c.rect(3, 5, 20, 8, BLUE); c.rect(3, 15, 20, 18, BLUE); c.rect(10, 10, 13, 13, RED)
@icon
def stop(c):
    c.poly([(8, 2), (16, 2), (22, 8), (22, 16), (16, 22), (8, 22), (2, 16), (2, 8)], RED); c.rect(6, 10, 17, 13, WHITE)
@icon
def quit(c):
    c.rect(4, 2, 14, 21, GREY); c.rect(6, 4, 12, 19, (90, 60, 30, 255)); c.poly([(14, 12), (20, 7), (20, 17)], RED)
@icon
def fileopen(c):
    c.poly([(2, 6), (9, 6), (11, 8), (21, 8), (21, 20), (2, 20)], YELLOW); c.frame(2, 8, 21, 20, (150, 110, 20, 255))
@icon
def opendir(c):
    fileopen(c); c.rect(8, 12, 15, 15, NAVY)
@icon
def save(c):
    c.rect(3, 3, 20, 20, BLUE); c.rect(7, 3, 16, 9, WHITE); c.rect(6, 13, 17, 20, (220, 220, 220, 255))
@icon
def chipselect(c): chip(c, 6, 17)
@icon
def chipid(c):
    chip(c, 3, 12); c.disc(13, 17, 5, NAVY); c.disc(13, 17, 3, WHITE); c.poly([(16, 19), (18, 18), (23, 23), (21, 24)], NAVY)
@icon
def script(c):
    c.rect(4, 2, 19, 21, WHITE); c.frame(4, 2, 19, 21, BLACK)
    for y in (6, 10, 14, 18):
        c.rect(7, y, 16, y + 1, NAVY)
@icon
def about(c):
    c.disc(12, 12, 10, BLUE); c.rect(11, 10, 13, 18, WHITE); c.rect(11, 6, 13, 8, WHITE)
@icon
def erase(c):
    chip(c, 12, 21); c.poly([(4, 8), (12, 0), (20, 0), (12, 8)], (240, 120, 150, 255))
@icon
def statregs(c):
    for i in range(8):
        c.rect(2 + i * 3, 8, 3 + i * 3, 15, NAVY if i % 3 else RED)
@icon
def fill(c):
    c.rect(3, 3, 20, 20, (120, 170, 230, 255)); c.frame(3, 3, 20, 20, NAVY)
@icon
def swap(c):
    c.poly([(2, 7), (8, 2), (8, 5), (20, 5), (20, 9), (8, 9), (8, 12)], BLUE)
    c.poly([(21, 16), (15, 11), (15, 14), (3, 14), (3, 18), (15, 18), (15, 21)], GREEN)
@icon
def checksum(c):
    c.rect(5, 3, 18, 5, NAVY); c.rect(5, 18, 18, 20, NAVY); c.poly([(5, 5), (8, 5), (14, 12), (8, 18), (5, 18), (11, 12)], NAVY)
@icon
def undo(c):
    c.poly([(2, 9), (9, 3), (9, 7), (18, 7), (21, 11), (21, 19), (17, 19), (17, 12), (9, 12), (9, 15)], BLUE)
@icon
def calc(c):
    c.rect(5, 2, 18, 21, GREY); c.rect(7, 4, 16, 7, (200, 230, 200, 255))
    for y in (10, 14, 18):
        for x in (7, 11, 15):
            c.rect(x, y, x + 1, y + 1, BLACK)
@icon
def find(c):
    c.disc(10, 10, 7, NAVY); c.disc(10, 10, 5, WHITE); c.poly([(14, 15), (16, 13), (23, 20), (21, 22)], NAVY)
@icon
def dropdown(c):
    c.poly([(7, 10), (17, 10), (12, 15)], NAVY)

for name, draw in icons.items():
    canvas = Canvas()
    draw(canvas)
    png(name, canvas.p)
