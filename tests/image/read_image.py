#!/usr/bin/python3
"""Reads an image file with Pillow and prints what the image tests compare.

Line 1: mode width height bands
Line 2: the file's facts as key=value (compression, progressive, interlace, bits)
Line 3: every sample, row after row, bands interleaved, as decimal numbers.
"""
import sys

from PIL import Image

img = Image.open(sys.argv[1])
img.load()
facts = {
    "compression": img.info.get("compression", "-"),
    "progressive": 1 if (img.info.get("progressive") or img.info.get("progression")) else 0,
    "interlace": img.info.get("interlace", 0),
    "format": img.format,
}
mode = img.mode
if mode == "P":
    img = img.convert("RGB")
bands = len(img.getbands())
print(mode, img.width, img.height, bands)
print(" ".join("%s=%s" % (k, v) for k, v in sorted(facts.items())))
out = []
for value in img.getdata():
    if isinstance(value, tuple):
        out.extend(str(v) for v in value)
    else:
        out.append(str(value))
print(" ".join(out))
