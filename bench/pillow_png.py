"""Pillow's side of the PNG comparisons: palette indices as an image of mode
P with the palette file's colours, saved at Pillow's defaults.

  pillow_png.py PALETTE WIDTH HEIGHT OFFSET SOURCE OUTPUT
      one picture: WIDTH x HEIGHT indices from byte OFFSET of SOURCE
  pillow_png.py --folder PALETTE SOURCE_DIR OUTPUT_DIR [png|ppm]
      every *.img file of SOURCE_DIR in one process, in sorted order, each
      read through its 12-byte header (width and height at bytes 4 and 6,
      little-endian, the block from byte 12), written as OUTPUT_DIR/NAME.png
      (or NAME.ppm: the colours as RGB)
"""
import os
import struct
import sys

from PIL import Image


def save(palette, pixels, width, height, output, fmt="png"):
    image = Image.frombytes("P", (width, height), pixels)
    image.putpalette(palette)
    if fmt == "ppm":
        image = image.convert("RGB")
    image.save(output)


def main(args):
    with open(args[1] if args[0] == "--folder" else args[0], "rb") as f:
        palette = f.read(768)
    if args[0] == "--folder":
        source_dir, output_dir = args[2], args[3]
        fmt = args[4] if len(args) > 4 else "png"
        for name in sorted(os.listdir(source_dir)):
            stem, ext = os.path.splitext(name)
            if ext.lower() != ".img":
                continue
            with open(os.path.join(source_dir, name), "rb") as f:
                data = f.read()
            width, height = struct.unpack_from("<HH", data, 4)
            save(palette, data[12 : 12 + width * height], width, height,
                 os.path.join(output_dir, stem + "." + fmt), fmt)
        return 0
    width, height, offset = int(args[1]), int(args[2]), int(args[3])
    with open(args[4], "rb") as f:
        f.seek(offset)
        pixels = f.read(width * height)
    save(palette, pixels, width, height, args[5])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
