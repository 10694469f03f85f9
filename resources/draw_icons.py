#!/usr/bin/env python3
"""Draws the interface's pictures and writes them as Windows icon and cursor files.

    python3 resources/draw_icons.py     (writes resources/dunoveil.ico, about.ico, eyedropper.cur)

The icon is a lens seen from the front: a dark barrel, six aperture blades closed down to a
hexagon, and warm light through the opening with one out-of-focus highlight. The about box
shows the same lens larger. The cursor is a monochrome eyedropper whose hot spot is its tip.
Drawing is done at 4 x 4 samples per pixel; icons are 24-bit with a 1-bit mask.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def lens_sample(x, y, size):
    """Colour and coverage of the lens at (x, y) in pixels of a size x size icon."""
    c = size / 2.0
    dx, dy = x - c, y - c
    r = math.hypot(dx, dy) / c  # 0 at the centre, 1 at the rim
    if r > 0.98:
        return None
    # The barrel: a dark ring with a light rim catching the light from the top left.
    if r > 0.80:
        light = max(0.0, (-dx - dy) / (c * 1.414))
        return mix((38, 42, 50), (120, 128, 140), light * (r - 0.80) / 0.18)
    # The blades close to a hexagon of apothem 0.42, turned a little.
    angle = math.atan2(dy, dx) + 0.35
    sector = math.pi / 3
    local = (angle % sector) - sector / 2
    apothem = 0.42 / math.cos(local)
    if r > apothem:
        # Each blade is shaded by its own direction, with a dark edge on its leading side.
        blade = int((angle % (2 * math.pi)) // sector)
        shade = 0.55 + 0.45 * math.cos(blade * sector - 2.2)
        edge = (angle % sector) / sector
        base = mix((52, 58, 70), (104, 114, 130), shade)
        return mix(base, (30, 33, 40), 0.6) if edge < 0.07 else base
    # Light through the opening: warm at the centre, with an out-of-focus highlight.
    t = r / 0.42
    colour = mix((255, 214, 140), (232, 120, 58), t)
    bx, by = x - (c + 0.12 * size), y - (c - 0.10 * size)
    if math.hypot(bx, by) < 0.10 * size:
        colour = mix(colour, (255, 250, 235), 0.75)
    return colour


def render(size, sample):
    """Supersampled colours and coverage, rows top first."""
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            total, covered = [0.0, 0.0, 0.0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, size)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            coverage = covered / (SAMPLES * SAMPLES)
            colour = tuple(int(total[i] / covered + 0.5) if covered else 0 for i in range(3))
            row.append((colour, coverage))
        pixels.append(row)
    return pixels


def padded(length):
    return (length + 3) & ~3


def icon_image(pixels):
    """A 24-bit icon image: header, colour rows and mask rows, both bottom-up."""
    size = len(pixels)
    colour_stride, mask_stride = padded(size * 3), padded((size + 7) // 8)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0,
                         (colour_stride + mask_stride) * size, 0, 0, 0, 0)
    colours, mask = b"", b""
    for row in reversed(pixels):
        line = b"".join(bytes((c[2], c[1], c[0])) if a >= 0.5 else b"\0\0\0" for c, a in row)
        colours += line + b"\0" * (colour_stride - len(line))
        bits = bytearray(mask_stride)
        for x, (_, a) in enumerate(row):
            if a < 0.5:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colours + mask


def write_icon(path, pixels):
    image = icon_image(pixels)
    size = len(pixels)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


def eyedropper():
    """The eyedropper as rows of characters: '#' black, 'o' white, ' ' transparent."""
    size = 32
    grid = [[" "] * size for _ in range(size)]

    def inside(x, y):
        # Along the axis from the tip (1.5, 30.5) towards the top right corner.
        ux, uy = 1 / math.sqrt(2), -1 / math.sqrt(2)
        t = (x - 1.5) * ux + (y - 30.5) * uy          # distance along the axis
        d = abs((x - 1.5) * uy - (y - 30.5) * ux)     # distance from the axis
        if t < 0:
            return None
        if t < 4:            # the tip: a narrow point
            half = 0.6 + t * 0.35
        elif t < 24:         # the glass tube
            half = 2.2
        elif t < 27:         # the collar
            half = 3.6
        elif t < 38:         # the rubber bulb
            half = 4.4 - max(0.0, t - 34) * 0.9
        else:
            return None
        if d > half:
            return None
        return "#" if d > half - 1.15 or 24 <= t < 27 or t >= 27 and d > half - 1.6 else "o"

    for y in range(size):
        for x in range(size):
            kind = inside(x + 0.5, y + 0.5)
            if kind:
                grid[y][x] = kind
    return ["".join(row) for row in grid]


def write_cursor(path, rows, hotspot):
    size = len(rows)
    stride = padded(size // 8)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, stride * size * 2, 0, 0, 2, 0)
    palette = b"\0\0\0\0" + b"\xff\xff\xff\0"
    xor, andmask = b"", b""
    for row in reversed(rows):
        x_bits, a_bits = bytearray(stride), bytearray(stride)
        for x, ch in enumerate(row):
            if ch == "o":
                x_bits[x // 8] |= 0x80 >> (x % 8)
            elif ch == " ":
                a_bits[x // 8] |= 0x80 >> (x % 8)
        xor += bytes(x_bits)
        andmask += bytes(a_bits)
    image = header + palette + xor + andmask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "dunoveil.ico"), render(32, lens_sample))
    write_icon(os.path.join(HERE, "about.ico"), render(50, lens_sample))
    rows = eyedropper()
    write_cursor(os.path.join(HERE, "eyedropper.cur"), rows, (1, 30))
    print("\n".join(rows))
