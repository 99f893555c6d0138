"""Paletted images of old game data files: IMG files and raw blocks.

    import dorvask
    img = dorvask.open("FACE.IMG")               # palette.col beside it, or DORVASK_PALETTE
    pixels = numpy.asarray(img.frame(0))          # height x width indices, no copy
    data = dorvask.encode([pixels], like="FACE.IMG")   # the IMG file's bytes

The decoders, encoders and checks are the command line's own (the native
module dorvask._dorvask); errors raise dorvask.Error, a ValueError, with the
command line's message text, or OSError for a file that cannot be read.
`dorvask.pillow.register()` teaches Pillow to open and save IMG files.
"""

import json
import os

from ._dorvask import Error, Frame, Image

__all__ = ["Error", "Frame", "Image", "open", "open_raw", "info", "encode", "find_palette"]

# The palette file looked for beside an IMG file, in the cases games use.
PALETTE_NAMES = ("palette.col", "PALETTE.COL")


def find_palette(path=None):
    """The palette file to use for the IMG file at `path`: DORVASK_PALETTE
    when set, else palette.col beside the file; None when there is none."""
    given = os.environ.get("DORVASK_PALETTE")
    if given:
        return given
    if path is not None:
        folder = os.path.dirname(os.path.abspath(os.fspath(path)))
        for name in PALETTE_NAMES:
            candidate = os.path.join(folder, name)
            if os.path.isfile(candidate):
                return candidate
    return None


def _palette_source(palette, path=None):
    if palette is None:
        return find_palette(path)
    if isinstance(palette, (str, os.PathLike)):
        return os.fspath(palette)
    return palette


def open(source, palette=None, frames="auto", palette_bits=8):
    """An IMG file from a path, bytes or a binary file object.

    The result has width, height, frames, code, lead (the 4 lead bytes),
    frames_basis (how the frames were counted; None when `frames` gives
    them), palette (768 bytes as shown, None when no palette is given or
    found), warnings (what the command line would warn about) and frame(i),
    the indices of frame i through the buffer protocol. `palette` is a path
    or the palette file's bytes; without one, find_palette(source) says.
    `frames` is "auto" (counted from the block) or a number; palette_bits is
    8, 6 or "auto", as --palette-bits."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        return _dorvask_open_path(path, frames, _palette_source(palette, path), palette_bits)
    if hasattr(source, "read"):
        # The header, then its block and nothing after it; a header that
        # cannot be an IMG file's reads on, for the converter's message.
        head = source.read(12)
        length = _header_fits(head, None) if len(head) == 12 else 0
        source = head + source.read(length - 12) if length else head + source.read()
    return _dorvask_open_bytes(source, frames, _palette_source(palette), palette_bits)


def open_raw(data, width, height, code=0, size=None, frames="auto", palette=None, palette_bits=8):
    """A raw data block: `data` holds it from its first byte (slice a
    memoryview to cut it out of a larger file); `size` is the block's size
    (default: len(data)), as --raw=WIDTHxHEIGHT --code --size."""
    return _dorvask_open_raw(data, width, height, code, size, frames, _palette_source(palette), palette_bits)


def info(path):
    """What --info --json says of the file: a dict with the same keys and
    verdict. A file that cannot be read raises OSError."""
    return json.loads(_dorvask_info_json(os.fspath(path)))


def _frame_tuple(frame, k):
    """(kind, width, height, pixels, own palette, name) for the native
    encoder: kind 0 indices, 1 an indexed picture with its palette, 2 RGBA,
    3 RGB."""
    name = "frame %d" % k
    if hasattr(frame, "getpalette") and hasattr(frame, "mode"):  # a Pillow image
        width, height = frame.size
        if frame.mode == "P":
            palette = frame.getpalette("RGB") or []
            entries = len(palette) // 3
            alpha = [255] * entries
            transparency = frame.info.get("transparency")
            if isinstance(transparency, int) and transparency < entries:
                alpha[transparency] = 0
            elif isinstance(transparency, (bytes, bytearray)):
                for i, a in enumerate(transparency[:entries]):
                    alpha[i] = a
            rgba = bytearray()
            for i in range(entries):
                rgba += bytes(palette[3 * i : 3 * i + 3]) + bytes((alpha[i],))
            return (1, width, height, frame.tobytes(), bytes(rgba), name)
        if frame.mode == "RGB":
            return (3, width, height, frame.tobytes(), None, name)
        return (2, width, height, frame.convert("RGBA").tobytes(), None, name)
    view = memoryview(frame)
    if view.format not in ("B", "b", "c") and view.itemsize != 1:
        raise TypeError("frame %d: a frame is a Pillow image or an array of bytes (uint8)" % k)
    if view.ndim == 2:
        return (0, view.shape[1], view.shape[0], _contiguous(view), None, name)
    if view.ndim == 3 and view.shape[2] in (3, 4):
        kind = 3 if view.shape[2] == 3 else 2
        return (kind, view.shape[1], view.shape[0], _contiguous(view), None, name)
    raise TypeError("frame %d: an array of indices is height x width; of colours, height x width x 3 or 4" % k)


def _contiguous(view):
    return view if view.c_contiguous else view.tobytes()


def encode(frames, palette=None, like=None, code=None, lead=None, nearest=False, transparent=None,
           keep_out=(), raw=False, palette_bits=8):
    """The IMG file's bytes for `frames`, through the write-back's checks.

    frames: a list of frames, each a Pillow image or a uint8 array (height x
    width indices taken as they are, or height x width x 3 or 4 colours); a
    single array of indices (2-D) or a stack of them (3-D), or a single
    Pillow image, is taken too. Colours are matched to the palette exactly
    (an indexed image keeps its indices where its palette agrees), and with
    nearest=True to the nearest entry outside keep_out; a transparent pixel
    takes the index `transparent`. Without a palette (given, DORVASK_PALETTE
    or palette.col beside `like`), indexed images keep their indices.
    like: an IMG file (path, or an image from dorvask.open) whose code, lead
    bytes, frame count and size the new one takes. code: a number, or None
    (like's code, else "auto": the smallest block). lead: 4 bytes or a
    number (0x494D4720 gives b"IMG "). raw=True gives the block alone."""
    if hasattr(frames, "getpalette") and hasattr(frames, "mode"):
        frames = [frames]
    elif not isinstance(frames, (list, tuple)):
        try:
            view = memoryview(frames)
        except TypeError:
            view = None
        if view is not None and view.ndim == 2:
            frames = [frames]
        elif view is not None and view.ndim == 3:
            frames = [frames[k] for k in range(view.shape[0])]
        else:
            frames = list(frames)
    tuples = [_frame_tuple(frame, k) for k, frame in enumerate(frames)]
    if isinstance(like, (str, os.PathLike)):
        like = os.fspath(like)
    if palette is None:
        palette = find_palette(like if isinstance(like, str) else None)
    elif isinstance(palette, os.PathLike):
        palette = os.fspath(palette)
    return _dorvask_encode(tuples, palette, palette_bits, like, code, lead, bool(nearest), transparent,
                           list(keep_out), bool(raw))


from ._dorvask import _encode as _dorvask_encode  # noqa: E402
from ._dorvask import _header_fits  # noqa: E402
from ._dorvask import _info_json as _dorvask_info_json  # noqa: E402
from ._dorvask import _open_bytes as _dorvask_open_bytes  # noqa: E402
from ._dorvask import _open_path as _dorvask_open_path  # noqa: E402
from ._dorvask import _open_raw as _dorvask_open_raw  # noqa: E402
