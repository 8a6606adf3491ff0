#!/usr/bin/env python3
"""Draws the control program's icons and bitmaps into the given folder.

Shapes only, in the product's colours: teal for playback from the source
movie, orange for Real-Time playback, on a dark slate ground.
usage: make-art.py OUTPUT_FOLDER
"""
import os
import struct
import sys

TEAL = (0x1F, 0x7A, 0x8C)
ORANGE = (0xF2, 0x8C, 0x28)
SLATE = (0x22, 0x2B, 0x33)
WHITE = (0xFF, 0xFF, 0xFF)


def ring(size, colour, inner=None, centre_dot=None):
    """Pixels (top row first) of a disc in colour, optionally hollowed."""
    c = (size - 1) / 2.0
    outer_r = size / 2.0 - 0.5
    inner_r = outer_r * 0.55
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= outer_r:
                if inner is not None and d <= inner_r:
                    row.append(inner)
                else:
                    row.append(colour)
            else:
                row.append(None)
        pixels.append(row)
    if centre_dot is not None:
        r = max(1.0, size / 8.0)
        for y in range(size):
            for x in range(size):
                if ((x - c) ** 2 + (y - c) ** 2) ** 0.5 <= r:
                    pixels[y][x] = centre_dot
    return pixels


def play_mark(size, ground, mark):
    """A rounded square in ground with a play triangle in mark."""
    pixels = [[ground for _ in range(size)] for _ in range(size)]
    for y, x in ((0, 0), (0, size - 1), (size - 1, 0), (size - 1, size - 1)):
        pixels[y][x] = None
    top, bottom = size * 0.22, size * 0.78
    left, right = size * 0.3, size * 0.78
    for y in range(size):
        for x in range(size):
            if top <= y + 0.5 <= bottom:
                half = (bottom - top) / 2.0
                span = (right - left) * (1 - abs(y + 0.5 - (top + half)) / half)
                if left <= x + 0.5 <= left + span:
                    pixels[y][x] = mark
    return pixels


def bars(size, ground, mark, count):
    """A bitmap of ground with count vertical bars, like frames on a strip."""
    pixels = [[ground for _ in range(size)] for _ in range(size)]
    width = size // (2 * count + 1)
    for i in range(count):
        x0 = width * (2 * i + 1)
        for y in range(size // 5, size - size // 5):
            for x in range(x0, x0 + width):
                pixels[y][x] = mark
    return pixels


def dib(pixels, with_alpha):
    rows = []
    for row in reversed(pixels):  # bottom-up
        out = bytearray()
        for p in row:
            if with_alpha:
                out += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
            else:
                q = SLATE if p is None else p
                out += bytes((q[2], q[1], q[0]))
        while len(out) % 4:
            out.append(0)
        rows.append(bytes(out))
    return b"".join(rows)


def write_bmp(path, pixels):
    height, width = len(pixels), len(pixels[0])
    body = dib(pixels, False)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(body), 0, 0, 14 + len(header)))
        f.write(header + body)


def write_ico(path, images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for pixels in images:
        size = len(pixels)
        colour = dib(pixels, True)
        mask_row = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(pixels):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if p is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
        blob = header + colour + bytes(mask)
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)))
        f.write(b"".join(entries) + b"".join(blobs))


DIALOG_RED = (0x50, 0x0A, 0x0A)
GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    " ": ["00000"] * 7,
}


def text(pixels, x, y, word, scale, colour):
    """Block letters of the five-by-seven glyphs above, scale pixels a dot."""
    for glyph in word:
        for row, bits in enumerate(GLYPHS[glyph]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[y + row * scale + dy][x + col * scale + dx] = colour
        x += 6 * scale


def banner(width, height):
    """The settings dialog's banner: the product name over a strip of frames."""
    pixels = [[DIALOG_RED for _ in range(width)] for _ in range(height)]
    for x in range(width):
        for y in range(height - 34, height - 6):
            pixels[y][x] = SLATE
    for x0 in range(8, width - 20, 26):
        for y in range(height - 30, height - 10):
            for x in range(x0, x0 + 18):
                pixels[y][x] = TEAL if (x0 // 26) % 3 else ORANGE
    text(pixels, 24, 12, "ORVA I", 7, WHITE)
    return pixels


def info_mark(size, ground, mark, pressed):
    """A round "i" button; pressed, it sits one pixel lower and right, darker."""
    shift = 1 if pressed else 0
    face = tuple(c * 3 // 4 for c in ground) if pressed else ground
    pixels = [[DIALOG_RED for _ in range(size)] for _ in range(size)]
    disc = ring(size - 2, face)
    for y, row in enumerate(disc):
        for x, p in enumerate(row):
            if p is not None:
                pixels[y + 1 + shift][x + 1 + shift] = p
    c = size // 2 + shift
    for y in range(c - 9, c - 5):
        for x in range(c - 2, c + 2):
            pixels[y][x] = mark
    for y in range(c - 3, c + 10):
        for x in range(c - 2, c + 2):
            pixels[y][x] = mark
    return pixels


def selected(pixels, colour):
    """The same picture with a frame that marks it chosen."""
    size = len(pixels)
    framed = [list(row) for row in pixels]
    for i in range(size):
        for w in range(5):
            framed[w][i] = framed[size - 1 - w][i] = framed[i][w] = framed[i][size - 1 - w] = colour
    return framed


def solid(pixels, ground):
    return [[ground if p is None else p for p in row] for row in pixels]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "orva.ico"), [ring(s, TEAL, inner=None, centre_dot=ORANGE) for s in (32, 16)])
    write_ico(os.path.join(out, "realtime.ico"), [play_mark(s, ORANGE, WHITE) for s in (32, 16)])
    write_ico(os.path.join(out, "source.ico"), [play_mark(s, TEAL, WHITE) for s in (32, 16)])
    write_bmp(os.path.join(out, "quality_high.bmp"), bars(32, TEAL, WHITE, 3))
    write_bmp(os.path.join(out, "quality_low.bmp"), bars(32, ORANGE, WHITE, 2))
    write_bmp(os.path.join(out, "banner.bmp"), banner(300, 110))
    write_bmp(os.path.join(out, "info.bmp"), info_mark(34, TEAL, WHITE, False))
    write_bmp(os.path.join(out, "infod.bmp"), info_mark(34, TEAL, WHITE, True))
    high = solid(play_mark(32, TEAL, WHITE), DIALOG_RED)
    low = solid(play_mark(32, ORANGE, WHITE), DIALOG_RED)
    write_bmp(os.path.join(out, "high_quality_up.bmp"), high)
    write_bmp(os.path.join(out, "high_quality_down.bmp"), selected(high, WHITE))
    write_bmp(os.path.join(out, "low_quality_up.bmp"), low)
    write_bmp(os.path.join(out, "low_quality_down.bmp"), selected(low, WHITE))
    write_bmp(os.path.join(out, "rt_slow.bmp"), bars(32, TEAL, WHITE, 4))
    write_bmp(os.path.join(out, "rt_fast.bmp"), bars(32, TEAL, WHITE, 1))


if __name__ == "__main__":
    main()
