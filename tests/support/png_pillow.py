"""Saves small pictures with Pillow as a script or an editor saves them, one
of each mode the write-back reads, into FOLDER, and prints their names.

    png_pillow.py FOLDER
"""
import os
import sys

from PIL import Image


def main(folder):
    width, height = 37, 23
    indices = bytes((x * y + x // 3) % 251 for y in range(height) for x in range(width))
    palette = bytes((i * 7 + c * 50) % 256 for i in range(256) for c in range(3))
    paletted = Image.frombytes("P", (width, height), indices)
    paletted.putpalette(palette)
    saved = [
        ("p.png", paletted, {}),
        ("p-transparent.png", paletted, {"transparency": bytes([0, 128] + [255] * 10)}),
        ("p-optimised.png", paletted, {"optimize": True}),
        ("l.png", paletted.convert("L"), {}),
        ("l-transparent.png", paletted.convert("L"), {"transparency": 9}),
        ("la.png", paletted.convert("LA"), {}),
        ("rgb.png", paletted.convert("RGB"), {}),
        ("rgb-transparent.png", paletted.convert("RGB"), {"transparency": (0, 50, 100)}),
        ("rgba.png", paletted.convert("RGBA"), {}),
    ]
    for name, image, options in saved:
        image.save(os.path.join(folder, name), **options)
        print(name)


if __name__ == "__main__":
    main(*sys.argv[1:])
