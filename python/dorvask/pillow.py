"""IMG files in Pillow.

    import dorvask.pillow
    from PIL import Image
    dorvask.pillow.register()                  # or register(palette="GAME.COL")
    im = Image.open("FACE.IMG")                # mode "P", the game's palette
    im.save("NEW.IMG", like="FACE.IMG")        # code, lead bytes and size of FACE.IMG

The IMG header has no magic number, so the format is registered after all
of Pillow's own, claims only files named .img (in any case) or nameless
streams, and refuses any file that starts with another format's signature
or whose header's block does not fit in it.
"""

import io
import os
import threading

from PIL import Image, ImageFile, ImagePalette

import dorvask

FORMAT = "IMG"

# Signatures of the formats Pillow reads that the accept test refuses: a
# file that starts with one of them is never taken for an IMG file.
_SIGNATURES = (
    b"\x89PNG\r\n\x1a\n",  # PNG
    b"GIF87a",
    b"GIF89a",  # GIF
    b"\xff\xd8\xff",  # JPEG
    b"BM",  # BMP
    b"II*\x00",
    b"MM\x00*",
    b"II+\x00",
    b"MM\x00+",  # TIFF and BigTIFF
    b"\x00\x00\x01\x00",
    b"\x00\x00\x02\x00",  # ICO and CUR
)

_settings = {"palette": None, "palette_bits": 8}
# What each IMG file opened here held, by its real path: Pillow empties the
# file it saves to before the plugin runs, so that a save over the original
# with like= naming it finds the original's facts here.
_originals = {}
_originals_lock = threading.Lock()


def _foreign(prefix):
    """Whether `prefix` starts as a file of a format Pillow knows."""
    if prefix.startswith(_SIGNATURES):
        return True
    if prefix[:4] == b"RIFF" and prefix[8:12] == b"WEBP":
        return True
    # netpbm: P1 to P7, then whitespace
    return len(prefix) >= 3 and prefix[:1] == b"P" and prefix[1:2] in b"1234567" and prefix[2:3] in b" \t\r\n"


def _accept(prefix):
    return not _foreign(prefix) and dorvask._dorvask._header_fits(prefix[:12], None) > 0


def _name_of(fp, filename):
    name = filename or getattr(fp, "name", None)
    return name if isinstance(name, str) and name else None


class DorvaskImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "game IMG image (dorvask)"
    _close_exclusive_fp_after_loading = False

    def _open(self):
        name = _name_of(self.fp, self.filename)
        if name is not None and not name.lower().endswith(".img"):
            raise SyntaxError("not named .img")
        self.fp.seek(0, io.SEEK_END)
        size = self.fp.tell()
        self.fp.seek(0)
        head = self.fp.read(12)
        length = 0 if _foreign(head) else dorvask._dorvask._header_fits(head, size)
        if not length:
            raise SyntaxError("not an IMG file")
        # The header and its block, and nothing of what may follow: a file
        # named .img may be a large disk image whose first bytes pass.
        self.fp.seek(0)
        data = self.fp.read(length)
        palette = dorvask._palette_source(_settings["palette"], name)
        if palette is None:
            raise dorvask.Error(
                "%s: no palette: give one to dorvask.pillow.register(palette=...), set DORVASK_PALETTE, "
                "or put palette.col beside the file" % (name or "the IMG file")
            )
        self._dv = dorvask.open(data, palette=palette, palette_bits=_settings["palette_bits"])
        if name is not None:
            with _originals_lock:
                _originals[os.path.realpath(name)] = self._dv
        self._size = (self._dv.width, self._dv.height)
        self.mode = "P"
        self.palette = ImagePalette.raw("RGB", self._dv.palette)
        self.info["code"] = self._dv.code
        self.info["lead"] = self._dv.lead
        self.info["frames_basis"] = self._dv.frames_basis
        self.tile = []
        self._frame = 0
        self._loaded = None

    @property
    def n_frames(self):
        return self._dv.frames

    @property
    def is_animated(self):
        return self._dv.frames > 1

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self._loaded = None  # even an edited copy of the frame gives way to it

    def tell(self):
        return self._frame

    def load(self):
        if self._loaded != self._frame or self.im is None:
            # The frame's indices as the image's own memory, without a copy;
            # Pillow copies them before anything writes to them.
            mapped = Image.frombuffer("P", self.size, self._dv.frame(self._frame), "raw", "P", 0, 1)
            self.im = mapped.im
            self.readonly = 1
            self.palette.dirty = 1
            self._loaded = self._frame
        return Image.Image.load(self)


def _like_of(like, filename):
    """like= as the encoder takes it; a like= that names the file being
    written is the original as it was opened here."""
    if like is None or isinstance(like, dorvask.Image):
        return like
    path = os.fspath(like)
    same = False
    try:
        same = bool(filename) and os.path.samefile(path, filename)
    except OSError:
        pass
    if same:
        with _originals_lock:
            original = _originals.get(os.path.realpath(path))
        if original is None:
            raise dorvask.Error(
                "%s: like= names the file being saved, which Pillow empties before saving; "
                "open it with Image.open first, or write to another name" % path
            )
        return original
    return path


def _frames_of(im, append=()):
    frames = []
    for image in [im, *append]:
        for k in range(getattr(image, "n_frames", 1)):
            if k:
                image.seek(k)
            elif getattr(image, "n_frames", 1) > 1:
                image.seek(0)
            image.load()
            frames.append(image.copy() if getattr(image, "n_frames", 1) > 1 else image)
    return frames


def _write(im, fp, filename, save_all):
    params = im.encoderinfo
    frames = _frames_of(im, params.get("append_images", ())) if save_all else [im]
    like = _like_of(params.get("like"), filename)
    palette = params.get("palette", _settings["palette"])
    if palette is None:
        palette = dorvask.find_palette(like if isinstance(like, str) else filename or None)
    if palette is None and isinstance(like, dorvask.Image):
        palette = like.palette
    data = dorvask.encode(
        frames,
        palette=palette,
        like=like,
        code=params.get("code"),
        lead=params.get("lead"),
        nearest=params.get("nearest", False),
        transparent=params.get("transparent"),
        keep_out=params.get("keep_out", ()),
        palette_bits=params.get("palette_bits", _settings["palette_bits"]),
    )
    fp.write(data)


def _save(im, fp, filename):
    _write(im, fp, filename, False)


def _save_all(im, fp, filename):
    _write(im, fp, filename, True)


def register(palette=None, palette_bits=8):
    """Registers the IMG format with Pillow, after every format of its own.
    `palette` (a path or the palette file's bytes) is the palette of every
    file opened; without it, DORVASK_PALETTE, else palette.col beside each
    file."""
    _settings["palette"] = palette
    _settings["palette_bits"] = palette_bits
    Image.init()  # Pillow's own plugins first: they are asked before this one
    Image.register_open(FORMAT, DorvaskImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_save_all(FORMAT, _save_all)
    Image.register_extension(FORMAT, ".img")
    Image.register_mime(FORMAT, "image/x-dorvask-img")
