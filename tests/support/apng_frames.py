"""Reads an animated PNG with Pillow, which composes each frame onto the
canvas as the APNG rules say (frame region, dispose and blend operations),
and prints what a test compares:

    frames N loop L size W H transparency T
    palette HEX
    frame K duration D disposal P blend B bbox X0 Y0 X1 Y1
    indices HEX              (the composed canvas, one index a pixel)

T is the transparent index, or "none". Exits non-zero when Pillow is
missing or refuses the file.
"""
import sys

from PIL import Image


def main(path):
    with Image.open(path) as image:
        if image.format != "PNG" or image.mode != "P":
            sys.exit(f"{path}: {image.format} {image.mode}, not an indexed PNG")
        frames = getattr(image, "n_frames", 1)
        transparency = image.info.get("transparency")
        if isinstance(transparency, bytes):
            zeros = [i for i, alpha in enumerate(transparency) if alpha == 0]
            transparency = zeros[0] if len(zeros) == 1 and set(transparency[: zeros[0]]) <= {255} else "list"
        print(f"frames {frames} loop {image.info.get('loop', 'none')} size {image.width} {image.height} "
              f"transparency {'none' if transparency is None else transparency}")
        print("palette " + bytes(image.getpalette()[:768]).hex())
        for k in range(frames):
            image.seek(k)
            info = image.info
            print(f"frame {k} duration {int(info.get('duration', -1))} disposal {info.get('disposal', -1)} "
                  f"blend {info.get('blend', -1)} bbox {' '.join(str(v) for v in info.get('bbox', (-1,) * 4))}")
            print("indices " + bytes(image.getdata()).hex())


if __name__ == "__main__":
    main(sys.argv[1])
