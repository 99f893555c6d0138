"""dorvask.open, open_raw, info and encode against the command line."""

import concurrent.futures
import itertools
import json
import numpy as np
import pytest

import dorvask
from conftest import cli_frames, cli_output, cli_reason, run_cli

SAMPLES = ["plain", "stored_1", "stored_800", "rle", "rle_frames", "rows", "rows_1108", "rows_frames",
           "stride_100", "stride_101", "stride_900", "sparse_frames"]


def frames_of(image):
    return [np.asarray(image.frame(k)) for k in range(image.frames)]


def assert_same_as_cli(binary, path, palette, folder, image, *options):
    expected = cli_frames(binary, path, palette, folder, *options)
    assert image.frames == len(expected)
    for k, (indices, shown) in enumerate(expected):
        assert np.array_equal(np.asarray(image.frame(k)), indices), "frame %d" % k
        assert image.palette == shown


@pytest.mark.parametrize("name", SAMPLES)
def test_samples_match_the_command_line(binary, samples, tmp_path, name):
    path = samples / (name + ".img")
    palette = samples / "palette.col"
    image = dorvask.open(path)  # palette.col beside it
    assert_same_as_cli(binary, path, palette, tmp_path, image)
    with open(path, "rb") as f:
        data = f.read()
    from_bytes = dorvask.open(data, palette=palette)
    with open(path, "rb") as f:
        from_file = dorvask.open(f, palette=str(palette))
        assert f.read() == data[12 + from_file.data_size:]  # what follows the block stays unread
    for other in (from_bytes, from_file):
        assert (other.width, other.height, other.frames, other.code, other.lead, other.frames_basis) == (
            image.width, image.height, image.frames, image.code, image.lead, image.frames_basis)
        assert all(np.array_equal(a, b) for a, b in zip(frames_of(other), frames_of(image)))


def test_info_is_the_json_of_the_command_line(binary, samples):
    for name in SAMPLES:
        path = samples / (name + ".img")
        line = cli_output(binary, "--info", "--json", path)
        assert dorvask.info(path) == json.loads(line)


# Every code in each frame form it has, written by the module's encoder and
# read back by the module and by the command line.
CODES = [(0, 1), (0, 3), (1, 1), (2, 1), (2, 3), (0x100, 1), (0x101, 1), (0x108, 1), (0x108, 3), (0x800, 1),
         (0x900, 1), (0x900, 3), (0x1108, 1)]


def art(width, height, frames, seed):
    """Frames with runs, edges and noise, as sprites have."""
    rng = np.random.default_rng(seed)
    out = []
    for k in range(frames):
        frame = np.zeros((height, width), np.uint8)
        frame[:, :] = rng.integers(0, 256)
        frame[height // 4:3 * height // 4, k:width // 2 + k] = rng.integers(1, 256)
        noise = rng.random((height, width)) < 0.2
        frame[noise] = rng.integers(0, 256, noise.sum())
        out.append(frame)
    return out


@pytest.mark.parametrize("code,count", CODES)
def test_every_code_matches_the_command_line(binary, samples, tmp_path, code, count):
    palette = samples / "palette.col"
    frames = art(40, 24, count, code * 7 + count)
    data = dorvask.encode(frames, palette=palette, code=code, lead=b"TEST")
    path = tmp_path / ("code_%x_%d.img" % (code, count))
    path.write_bytes(data)
    image = dorvask.open(path, palette=palette)
    assert (image.code, image.frames, image.lead) == (code, count, b"TEST")
    assert all(np.array_equal(a, b) for a, b in zip(frames_of(image), frames))
    assert_same_as_cli(binary, path, palette, tmp_path, image)


def test_palettes_are_shown_as_the_command_line_shows_them(binary, samples, tmp_path):
    six = tmp_path / "six.col"
    six.write_bytes(bytes(v % 64 for v in range(768)))
    path = samples / "rle.img"
    image = dorvask.open(path, palette=six, palette_bits="auto")
    assert_same_as_cli(binary, path, six, tmp_path, image, "--palette-bits=auto")
    assert dorvask.open(path, palette=six.read_bytes(), palette_bits=6).palette == image.palette
    # An editor's palette file, as -p takes it.
    gpl = tmp_path / "game.gpl"
    status, err = run_cli(binary, "-p", samples / "palette.col", "--palette-out=%s" % gpl)
    assert status == 0, err
    assert dorvask.open(path, palette=gpl).palette == dorvask.open(path).palette


def test_frames_given_and_raw_blocks(binary, samples, tmp_path):
    path = samples / "rows_frames.img"
    image = dorvask.open(path, frames=2)
    assert (image.frames, image.frames_basis) == (2, None)
    assert_same_as_cli(binary, path, samples / "palette.col", tmp_path, image, "--frames=2")

    # A raw block cut out of a larger file, without a copy on the caller's side.
    container = (samples / "container.bin").read_bytes()
    raw = dorvask.open_raw(memoryview(container)[100:100 + 1024], 32, 32, palette=samples / "palette.col")
    assert (raw.width, raw.height, raw.frames, raw.code) == (32, 32, 1, 0)
    out = tmp_path / "raw-cli.png"
    status, err = run_cli(binary, "--raw=32x32+100", "--size=1024", "-p", samples / "palette.col",
                          samples / "container.bin", out)
    assert status == 0, err
    from PIL import Image
    with Image.open(out) as png:
        assert np.array_equal(np.asarray(raw.frame(0)), np.asarray(png))

    stream = dorvask.encode(art(64, 40, 1, 3), code=2, raw=True)
    block = dorvask.open_raw(stream, 64, 40, code=2)
    assert np.array_equal(np.asarray(block.frame(0)), art(64, 40, 1, 3)[0])
    assert block.palette is None or len(block.palette) == 768


def test_frames_are_buffers_without_copies(samples):
    image = dorvask.open(samples / "rle_frames.img")
    frame = image.frame(1)
    view = memoryview(frame)
    assert (view.shape, view.readonly, view.format) == ((32, 48), True, "B")
    flat = np.frombuffer(frame, dtype=np.uint8)
    assert flat.shape == (48 * 32,)
    assert np.shares_memory(flat, np.asarray(frame))
    assert np.array_equal(np.asarray(image.frame(-1)), np.asarray(image.frame(3)))
    with pytest.raises(IndexError):
        image.frame(4)
    del image  # the frame keeps the indices
    assert frame.tobytes() == view.tobytes()


def test_errors_carry_the_command_lines_text(binary, samples, tmp_path):
    plain = (samples / "plain.img").read_bytes()
    cases = {
        "short.img": plain[:7],
        "zero.img": plain[:4] + b"\0\0" + plain[6:],
        "badcode.img": plain[:8] + b"\x77\x07" + plain[10:],
    }
    ids = {"short.img": "header_read", "zero.img": "header_zero_side", "badcode.img": "unsupported_code"}
    for name, data in cases.items():
        path = tmp_path / name
        path.write_bytes(data)
        status, err = run_cli(binary, "-p", samples / "palette.col", path, tmp_path / "out.png")
        assert status == 1
        for source in (path, data):
            with pytest.raises(dorvask.Error) as caught:
                image = dorvask.open(source, palette=samples / "palette.col")
                image.frame(0)
            assert isinstance(caught.value, ValueError)
            assert str(caught.value) == cli_reason(err, path)
            assert caught.value.id == ids[name]

    missing = tmp_path / "missing.img"
    status, err = run_cli(binary, "-p", samples / "palette.col", missing, tmp_path / "out.png")
    with pytest.raises(FileNotFoundError) as caught:
        dorvask.open(missing)
    assert caught.value.strerror == cli_reason(err, missing)
    assert caught.value.filename == str(missing)
    with pytest.raises(FileNotFoundError):
        dorvask.open(samples / "rle.img", palette=tmp_path / "none.col")
    with pytest.raises(dorvask.Error, match="not 768 or 776 bytes"):
        dorvask.open(samples / "rle.img", palette=samples / "rle.img")
    with pytest.raises(ValueError):
        dorvask.open(samples / "rle.img", palette=b"\0" * 100)
    for frames in (0, -1, "two", True):
        with pytest.raises(ValueError):
            dorvask.open(samples / "rle.img", frames=frames)


def test_write_back_checks(samples, tmp_path):
    palette = samples / "palette.col"
    original = dorvask.open(samples / "rle_frames.img")
    frames = frames_of(original)
    assert dorvask.encode(frames, like=samples / "rle_frames.img") == (samples / "rle_frames.img").read_bytes()
    assert dorvask.encode(np.stack(frames), like=original) == (samples / "rle_frames.img").read_bytes()

    def refused(message_id, *args, **kwargs):
        with pytest.raises(dorvask.Error) as caught:
            dorvask.encode(*args, **kwargs)
        assert caught.value.id == message_id, str(caught.value)
        return str(caught.value)

    text = refused("like_frame_mismatch", frames[:3], like=samples / "rle_frames.img")
    assert text == "%s has a frame count of 4, but 3 pictures are given." % (samples / "rle_frames.img")
    refused("like_size_mismatch", [f[:, :40] for f in frames], like=original)
    refused("picture_size_mismatch", [frames[0], frames[1][:, :40]])
    refused("encode_one_frame", frames, code=1)
    refused("unsupported_code", frames, code=0x777)
    refused("encode_header_size", [np.zeros((300, 300), np.uint8)], code=0)
    # Colours: matched exactly, and only on request to the nearest entry.
    shown = np.frombuffer(dorvask.open(samples / "rle.img").palette, np.uint8).reshape(256, 3)
    rgb = shown[frames[0]]
    assert dorvask.encode([rgb], palette=palette, code=2) == dorvask.encode([frames[0]], code=2)
    off = rgb.copy()
    off[0, 0] = shown[frames[0][0, 0]] ^ 1
    text = refused("colour_not_in_palette", [off], palette=palette)
    assert text.startswith("Picture frame 0: the colour at x 0, y 0")
    near = dorvask.open(dorvask.encode([off], palette=palette, nearest=True, code=2)).frame(0)
    assert np.asarray(near)[0, 0] == frames[0][0, 0]
    with pytest.raises(ValueError, match="palette is needed"):
        dorvask.encode([rgb])
    # The lead bytes, as a number as --lead gives them, or the original's.
    assert dorvask.encode(frames[:1], code=0, lead=0x494D4720)[:4] == b"IMG "


def test_threads_decode_at_once(samples):
    names = [samples / (name + ".img") for name in SAMPLES]
    expected = {name: [f.copy() for f in frames_of(dorvask.open(name))] for name in names}

    def work(name):
        image = dorvask.open(name)
        return all(np.array_equal(a, b) for a, b in zip(frames_of(image), expected[name]))

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert all(pool.map(work, itertools.islice(itertools.cycle(names), 200)))
    # One image shared by the threads decodes once.
    shared = dorvask.open(samples / "sparse_frames.img")
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        views = list(pool.map(lambda k: np.asarray(shared.frame(k % 4)), range(64)))
    assert all(np.array_equal(v, expected[samples / "sparse_frames.img"][k % 4]) for k, v in enumerate(views))
