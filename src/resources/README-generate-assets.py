#!/usr/bin/python3
"""Regenerates the bundle's icon font and images (kept out of the bundle by its README name).

Needs python3-fonttools (Debian). Run from this folder: /usr/bin/python3 README-generate-assets.py
"""
import math
import struct
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000


def rect(pen, x0, y0, x1, y1, clockwise=True):
    pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)] if clockwise else \
          [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def polygon(pen, pts):
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def glyph_notdef():
    pen = TTGlyphPen(None)
    rect(pen, 100, 0, 600, 700)
    rect(pen, 180, 80, 520, 620, clockwise=False)
    return pen.glyph()


def glyph_empty():
    return TTGlyphPen(None).glyph()


def glyph_image_missing():
    # A picture frame with a mountain and a sun: "this image is not shown".
    pen = TTGlyphPen(None)
    rect(pen, 60, 100, 940, 800)
    rect(pen, 130, 170, 870, 730, clockwise=False)
    polygon(pen, [(180, 220), (420, 520), (560, 360), (650, 460), (820, 220)])
    cx, cy, r = 700, 600, 70
    pts = [(cx + r * math.cos(-2 * math.pi * i / 16), cy + r * math.sin(-2 * math.pi * i / 16))
           for i in range(16)]
    polygon(pen, [(round(x), round(y)) for x, y in pts])
    return pen.glyph()


def glyph_close():
    # A cross, for dismiss buttons.
    pen = TTGlyphPen(None)
    polygon(pen, [(150, 220), (220, 150), (500, 430), (780, 150), (850, 220), (570, 500),
                  (850, 780), (780, 850), (500, 570), (220, 850), (150, 780), (430, 500)])
    return pen.glyph()


def make_font(path):
    order = [".notdef", "space", "uniF145", "uniF12A"]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0xF145: "uniF145", 0xF12A: "uniF12A"})
    fb.setupGlyf({".notdef": glyph_notdef(), "space": glyph_empty(),
                  "uniF145": glyph_image_missing(), "uniF12A": glyph_close()})
    metrics = {name: (1000, 0) for name in order}
    metrics["space"] = (300, 0)
    metrics[".notdef"] = (700, 0)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (w, getattr(glyf[n], "xMin", 0)) for n, (w, _) in metrics.items()})
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": "ios7-icon", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
    fb.setupPost()
    fb.save(path)


def write_png(path, width, height, shade):
    """shade(x, y) -> (r, g, b, a) for the pixel centre; 4x4 supersampled."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            if a > 0:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(a * 255)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


GREY = (145, 145, 145)
DARK = (34, 34, 34)
CLEAR = (0, 0, 0, 0)


def media_button(x, y):
    c = 20
    d = math.hypot(x - c, y - c)
    ring = abs(d - 14) < 1.5
    plus = (abs(x - c) < 1.5 and abs(y - c) < 8) or (abs(y - c) < 1.5 and abs(x - c) < 8)
    return (*GREY, 1) if ring or plus else CLEAR


def paper_clip(x, y):
    # Two nested rounded loops, open at the top left.
    def loop(w, top, bottom, cx):
        if y < top or y > bottom:
            return False
        if top + w <= y <= bottom - w:
            return abs(x - (cx - w)) < 1 or abs(x - (cx + w)) < 1
        yc = top + w if y < top + w else bottom - w
        return abs(math.hypot(x - cx, y - yc) - w) < 1
    on = loop(5, 2, 22, 12) or (loop(2.5, 6, 17, 12) and not (y < 9 and x < 12))
    return (*GREY, 1) if on else CLEAR


def location_icon(x, y):
    cx, cy = 12, 9
    d = math.hypot(x - cx, y - cy)
    head = d < 7 and not d < 2.5
    tail = y >= cy and abs(x - cx) < (22 - y) * 0.55 and y < 22 and math.hypot(x - cx, y - cy) >= 2.5
    return (*GREY, 1) if head or tail else CLEAR


def back_arrow(x, y):
    # A chevron pointing left.
    dx, dy = x - 8, y - 12
    on = 0 <= dx <= 8 and abs(abs(dy) - dx) < 1.5
    return (*DARK, 1) if on else CLEAR


def default_avatar(x, y):
    c = 20
    if math.hypot(x - c, y - c) > 20:
        return CLEAR
    head = math.hypot(x - c, y - 15) < 7
    body = math.hypot(x - c, y - 36) < 13
    return (255, 255, 255, 1) if head or body else (190, 190, 190, 1)


if __name__ == "__main__":
    make_font("ios7-icon.ttf")
    write_png("mediaButton.png", 40, 40, media_button)
    write_png("paperClip.png", 24, 24, paper_clip)
    write_png("locationIcon.png", 24, 24, location_icon)
    write_png("backArrow.png", 24, 24, back_arrow)
    write_png("defaultAvatar.png", 40, 40, default_avatar)
