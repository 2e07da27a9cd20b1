#!/usr/bin/python3
"""Opens the demo's PNG files with an independent reader and checks size and content.

usage: check_images.py FOLDER NAME=WIDTHxHEIGHT ...
Each NAME.png must exist, have the given size and hold more than one pixel value.
"""
import sys

from PIL import Image


def main(folder, expected):
    failures = 0
    for item in expected:
        name, size = item.split("=")
        width, height = (int(v) for v in size.split("x"))
        path = f"{folder}/{name}.png"
        with Image.open(path) as image:
            image.load()
            extrema = image.getextrema()
            bands = extrema if isinstance(extrema[0], tuple) else (extrema,)
            constant = all(lo == hi for lo, hi in bands)
            ok = image.size == (width, height) and not constant
            print(f"{path}: {image.mode} {image.size[0]}x{image.size[1]}, value range {bands} -> {'ok' if ok else 'WRONG'}")
            failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
