"""The real-art corpus of the PNG benchmarks, made from the PNG pictures of a
game's data (Debian's lbreakout2-data: sprites, backgrounds and tiles), each
quantised by Pillow to 256 colours.

  make_corpus.py ART_DIR OUT_DIR

For every *.png under ART_DIR, in sorted order of its path, NAME being the
path below ART_DIR with '/' made '_' and the extension dropped:

  OUT_DIR/pics/NAME.raw  the picture's indices, width x height bytes
  OUT_DIR/pics/NAME.col  its palette, 768 bytes (entries past those Pillow
                         made are black)
  OUT_DIR/list           one line per picture: NAME WIDTH HEIGHT
  OUT_DIR/img/NAME-K.img the same picture quantised to the one palette
                         OUT_DIR/shared.col that Pillow makes for all of them
                         together, for the batch, whose files share one
                         palette as a game's do: IMG files (code 0), the
                         picture cut into bands of whole rows, K from 0, of
                         at most 65,535 pixels, as the header's 16-bit data
                         size holds

Each picture is made RGB first (transparency is dropped), then quantised by
Image.quantize(256), Pillow's default method for RGB (median cut).
"""
import os
import struct
import sys

from PIL import Image


def names(art_dir):
    found = []
    for folder, _, files in os.walk(art_dir):
        for name in files:
            if name.lower().endswith(".png"):
                found.append(os.path.join(folder, name))
    return sorted(found)


def palette_bytes(image):
    palette = bytes(image.getpalette() or [])[:768]
    return palette + bytes(768 - len(palette))


def main(args):
    art_dir, out_dir = args
    os.makedirs(os.path.join(out_dir, "pics"), exist_ok=True)
    os.makedirs(os.path.join(out_dir, "img"), exist_ok=True)
    pictures = []
    for path in names(art_dir):
        stem = os.path.splitext(os.path.relpath(path, art_dir))[0].replace(os.sep, "_")
        with Image.open(path) as source:
            pictures.append((stem, source.convert("RGB")))
    with open(os.path.join(out_dir, "list"), "w") as listing:
        for stem, rgb in pictures:
            quantised = rgb.quantize(256)
            with open(os.path.join(out_dir, "pics", stem + ".raw"), "wb") as f:
                f.write(quantised.tobytes())
            with open(os.path.join(out_dir, "pics", stem + ".col"), "wb") as f:
                f.write(palette_bytes(quantised))
            listing.write(f"{stem} {rgb.width} {rgb.height}\n")

    # One palette for the whole batch: Pillow's 256 colours of every
    # picture side by side.
    width = max(rgb.width for _, rgb in pictures)
    mosaic = Image.new("RGB", (width, sum(rgb.height for _, rgb in pictures)))
    y = 0
    for _, rgb in pictures:
        mosaic.paste(rgb, (0, y))
        y += rgb.height
    shared = mosaic.quantize(256)
    with open(os.path.join(out_dir, "shared.col"), "wb") as f:
        f.write(palette_bytes(shared))
    for stem, rgb in pictures:
        indices = rgb.quantize(palette=shared, dither=Image.Dither.NONE).tobytes()
        band = max(1, 0xFFFF // rgb.width)
        for k, top in enumerate(range(0, rgb.height, band)):
            rows = min(band, rgb.height - top)
            block = indices[top * rgb.width : (top + rows) * rgb.width]
            with open(os.path.join(out_dir, "img", f"{stem}-{k}.img"), "wb") as f:
                f.write(struct.pack("<4xHHHH", rgb.width, rows, 0, len(block)) + block)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
