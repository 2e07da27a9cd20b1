#!/usr/bin/python3
"""Opens the demo's PNG files with an independent reader and checks size and content.

usage: check_images.py FOLDER NAME=WIDTHxHEIGHT[:colour] ...
Each NAME.png must exist, have the given size and hold more than one pixel value; with ":colour"
a tenth of its pixels at least must have red and green, or green and blue, 64 or more apart (a
grey or nearly grey image fails, and so does one colour copied into every channel).
"""
import sys

from PIL import Image, ImageChops


def colour_share(image):
    """The share of pixels whose red and green, or green and blue, lie 64 or more apart."""
    r, g, b = image.convert("RGB").split()
    apart = ImageChops.lighter(ImageChops.difference(r, g), ImageChops.difference(g, b))
    return sum(apart.histogram()[64:]) / (image.size[0] * image.size[1])


def main(folder, expected):
    failures = 0
    for item in expected:
        name, size = item.split("=")
        size, _, kind = size.partition(":")
        width, height = (int(v) for v in size.split("x"))
        path = f"{folder}/{name}.png"
        with Image.open(path) as image:
            image.load()
            extrema = image.getextrema()
            bands = extrema if isinstance(extrema[0], tuple) else (extrema,)
            constant = all(lo == hi for lo, hi in bands)
            ok = image.size == (width, height) and not constant
            if kind == "colour":
                ok = ok and image.mode in ("RGB", "RGBA") and colour_share(image) >= 0.1
            print(f"{path}: {image.mode} {image.size[0]}x{image.size[1]}, value range {bands} -> {'ok' if ok else 'WRONG'}")
            failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
