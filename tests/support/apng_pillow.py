"""Writes an animated PNG with Pillow, as an editor saving an animation
would: Pillow gives each frame after the first only the region that changed,
and then reads it back, composing the frames by the APNG rules.

    apng_pillow.py OUT.png MODE DISPOSAL BLEND WIDTH HEIGHT PALETTE FRAME...

MODE is P, RGB or RGBA; DISPOSAL a number or a list of one per frame (as
Pillow takes it); BLEND a number; PALETTE a 768-byte palette file; each
FRAME the frame's indices in hex. Prints one line per frame, "region W H X
Y" as its fcTL chunk gives it, and writes each frame as Pillow composes it
to OUT-K.ppm. Exits non-zero when Pillow is missing, refuses the file, or
composes a frame with a pixel that is not opaque.
"""
import ast
import struct
import sys

from PIL import Image


def main(out, mode, disposal, blend, width, height, palette_path, *frames):
    width, height = int(width), int(height)
    with open(palette_path, "rb") as f:
        palette = f.read()
    images = []
    for frame in frames:
        image = Image.new("P", (width, height))
        image.putpalette(palette)
        image.putdata(list(bytes.fromhex(frame)))
        images.append(image if mode == "P" else image.convert(mode))
    images[0].save(out, save_all=True, append_images=images[1:], disposal=ast.literal_eval(disposal),
                   blend=int(blend), duration=100, loop=0)

    with open(out, "rb") as f:
        data = f.read()
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"fcTL":
            w, h, x, y = struct.unpack(">IIII", data[at + 12:at + 28])
            print(f"region {w} {h} {x} {y}")
        at += 12 + length

    with Image.open(out) as image:
        for k in range(image.n_frames):
            image.seek(k)
            rgba = image.convert("RGBA")
            if any(pixel[3] != 255 for pixel in rgba.getdata()):
                sys.exit(f"{out}: frame {k} is not opaque")
            with open(f"{out[:-4]}-{k}.ppm", "wb") as f:
                f.write(f"P6\n{width} {height}\n255\n".encode() + rgba.convert("RGB").tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:])
