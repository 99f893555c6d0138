"""The Pillow plugin: opening, frames, saving back, and never taking another
format's file."""

import shutil

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import dorvask
import dorvask.pillow
from conftest import cli_frames

dorvask.pillow.register()


def test_open_gives_the_game_palette_and_every_frame(binary, samples, tmp_path, monkeypatch):
    path = samples / "sparse_frames.img"
    expected = cli_frames(binary, path, samples / "palette.col", tmp_path)
    with Image.open(path) as im:
        assert (im.format, im.mode, im.size, im.n_frames, im.is_animated) == ("IMG", "P", (40, 40), 4, True)
        assert im.info == {"code": 0x900, "lead": b"IMG ", "frames_basis": "records"}
        for k in (2, 0, 3, 1):
            im.seek(k)
            assert im.tell() == k
            assert np.array_equal(np.asarray(im), expected[k][0])
            assert bytes(im.getpalette("RGB")) == expected[k][1]
        with pytest.raises(EOFError):
            im.seek(4)
        # Writing to the pixels copies them first: the decoded frame stays.
        im.seek(0)
        im.putpixel((0, 0), 7)
        assert im.getpixel((0, 0)) == 7
        im.seek(1)
        im.seek(0)
        im.load()
        assert np.array_equal(np.asarray(im), expected[0][0])
    with Image.open(samples / "rle.img") as im:
        assert (im.n_frames, im.is_animated) == (1, False)
        assert im.convert("RGB").getpixel((0, 0)) == tuple(expected[0][1][3 * im.getpixel((0, 0)):][:3])


def test_the_palette_comes_from_register_the_environment_or_beside_the_file(samples, tmp_path, monkeypatch):
    lone = tmp_path / "LONE.IMG"
    shutil.copy(samples / "rle.img", lone)
    with pytest.raises(dorvask.Error, match="no palette"):
        Image.open(lone)
    grey = tmp_path / "grey.col"
    grey.write_bytes(bytes(v // 3 for v in range(768)))
    monkeypatch.setenv("DORVASK_PALETTE", str(grey))
    with Image.open(lone) as im:
        assert bytes(im.getpalette("RGB")) == grey.read_bytes()
    monkeypatch.delenv("DORVASK_PALETTE")
    try:
        dorvask.pillow.register(palette=grey.read_bytes())
        with Image.open(samples / "rle.img") as im:
            assert bytes(im.getpalette("RGB")) == grey.read_bytes()
    finally:
        dorvask.pillow.register()


def test_save_round_trip_through_like(samples, tmp_path):
    for name in ("rle", "rows_frames", "sparse_frames", "stride_900"):
        original = samples / (name + ".img")
        copy = tmp_path / (name + ".img")
        with Image.open(original) as im:
            im.save(copy, like=original, save_all=True)
        assert copy.read_bytes() == original.read_bytes(), name

    # An edit goes back into the game's file, in the original's code.
    original = samples / "rows_frames.img"
    edited = tmp_path / "EDITED.IMG"
    with Image.open(original) as im:
        frames = []
        for k in range(im.n_frames):
            im.seek(k)
            frames.append(im.copy())
    frames[1].putpixel((3, 4), 250)
    frames[0].save(edited, save_all=True, append_images=frames[1:], like=original)
    back = dorvask.open(edited, palette=samples / "palette.col")
    assert (back.code, back.frames, back.lead) == (0x108, 3, b"IMG ")
    assert np.asarray(back.frame(1))[4, 3] == 250
    # An RGB picture of the game's colours comes back to the same indices.
    rgb = frames[2].convert("RGB")
    single = tmp_path / "single.img"
    rgb.save(single, code=2, palette=samples / "palette.col")
    assert np.array_equal(np.asarray(dorvask.open(single).frame(0)), np.asarray(frames[2]))

    # Saving over the original that like= names: Pillow empties the file
    # first, and the facts read when it was opened stand in for it.
    target = tmp_path / "FACE.IMG"
    shutil.copy(samples / "rle.img", target)
    shutil.copy(samples / "palette.col", tmp_path)
    with Image.open(target) as im:
        im.load()
        im.save(target, like=target)
    assert target.read_bytes() == (samples / "rle.img").read_bytes()


def test_errors_reach_the_caller(samples, tmp_path):
    with Image.open(samples / "rle_frames.img") as im:
        with pytest.raises(dorvask.Error, match="frame count of 4, but 1 pictures"):
            im.save(tmp_path / "x.img", like=samples / "rle_frames.img")
        rgb = im.convert("RGB")
    rgb.putpixel((0, 0), (1, 2, 3))
    with pytest.raises(dorvask.Error, match="not in the palette"):
        rgb.save(tmp_path / "y.img", palette=samples / "palette.col")


# Files of every format the accept test refuses by its signature, each made
# by Pillow: (format, mode, extension).
FORMATS = [("PNG", "P", "png"), ("GIF", "P", "gif"), ("JPEG", "RGB", "jpg"), ("BMP", "P", "bmp"),
           ("PPM", "RGB", "ppm"), ("PPM", "L", "pgm"), ("PPM", "1", "pbm"), ("TIFF", "P", "tif"),
           ("WEBP", "RGB", "webp"), ("ICO", "RGB", "ico")]


@pytest.mark.parametrize("fmt,mode,ext", FORMATS)
def test_other_formats_stay_theirs(tmp_path, fmt, mode, ext):
    picture = Image.new(mode, (16, 16))
    for name in ("picture." + ext, "picture.img", "PICTURE.IMG"):
        path = tmp_path / name
        picture.save(path, format=fmt)
        with Image.open(path) as im:
            assert im.format == fmt, name
        with open(path, "rb") as f:
            assert not dorvask.pillow._accept(f.read(16)), name


def test_headers_whose_block_does_not_fit_are_refused(samples, tmp_path):
    data = (samples / "rle.img").read_bytes()
    cut = tmp_path / "cut.img"
    cut.write_bytes(data[:-1])
    with pytest.raises(UnidentifiedImageError):
        Image.open(cut)
    # The bytes of an IMG file under another name are not taken either.
    other = tmp_path / "rle.dat"
    other.write_bytes(data)
    with pytest.raises(UnidentifiedImageError):
        Image.open(other)
    # What follows the block is not read, however long.
    longer = tmp_path / "longer.img"
    longer.write_bytes(data + b"\xff" * 65536)
    shutil.copy(samples / "palette.col", tmp_path)
    with Image.open(longer) as im:
        assert np.array_equal(np.asarray(im), np.asarray(dorvask.open(samples / "rle.img").frame(0)))
    assert dorvask.pillow._accept(data[:16])
    for prefix in (data[:4] + b"\0\0" + data[6:16], data[:8] + b"\x77\x07" + data[10:16], data[:11]):
        assert not dorvask.pillow._accept(prefix)
