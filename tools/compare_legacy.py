#!/usr/bin/env python3
"""Runs two dorvask binaries over the same legacy command lines and compares
them byte for byte: exit status, standard output, standard error and every
file in the folder afterwards.

    tools/compare_legacy.py OLD NEW [--make-samples PATH] [--generated N] [--seed S] [--jobs J]

The cases:
  samples    the bundled samples, converted as samples.list says, and the
             README's example session;
  corpus     every input of fuzz/corpus/read_path, turned into the command
             line it stands for and its input file;
  generated  random headers, codes, number forms, frame counts, offsets,
             output names and missing or wrong files.

Each run gets a fresh folder holding only its fixtures, no standard input,
1 GiB of address space and 64 MiB per file written. A case whose output
would pass that size is skipped and counted.

The converter's legacy form mends five things; a difference must be one of
them, and is checked to be exactly that:
  code 0      frames hold width x height pixels: the new run must give what
              a plain model of the frame split gives;
  frames 0    one frame: the old binary's run with a frames argument of 1
              must give what the new one gives for 0;
  memory      a size beyond the input costs no memory: the old binary, out of
              memory under the limit, must give the new run's result without
              it.
  misplaced option
              a word that starts with "--" (but "--" itself) in place of the
              palette, among the arguments or after them: the new run must
              refuse it, naming it, with the usage line, exit status 1 and
              nothing written.
  same file   an output name that is the input's or the palette's: the new
              run must refuse it with exit status 1, after the warnings the
              old run printed first, in the one line that names the frame's
              name and the file it would replace, and write nothing.
Anything else is reported as unexplained, and the exit status is 1.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The converter's limits (src/core/limits.hpp) and texts (src/core/messages.cpp).
MAX_ADDRESSABLE = 2**31 - 1
MAX_NUMBERED_FILES = 2080
IMG_HEADER_SIZE = 12
DEFAULT_PALETTE = "/dos/g/game/data/palette.col"
USAGE = b"usage: dorvask [-p palette] width height size compression frames output input\n"

ADDRESS_SPACE = 1 << 30
FILE_SIZE_CAP = 64 << 20
TIMEOUT = 120

# --- The legacy command line, as both binaries read it --------------------


def c_strtol(text):
    """strtol(text, NULL, 0) clamped to the signed 32-bit range."""
    i, n = 0, len(text)
    while i < n and text[i] in " \t\n\v\f\r":
        i += 1
    negative = False
    if i < n and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    base, digits = 10, "0123456789"
    if i < n and text[i] == "0":
        if i + 2 < n and text[i + 1] in "xX" and text[i + 2] in "0123456789abcdefABCDEF":
            base, digits = 16, "0123456789abcdefABCDEF"
            i += 2
        else:
            base, digits = 8, "01234567"
    value = 0
    while i < n and text[i] in digits:
        value = value * base + int(text[i], 16)
        i += 1
    value = -value if negative else value
    value = max(-(2**63), min(2**63 - 1, value))
    return max(-(2**31), min(2**31 - 1, value))


class Legacy:
    """What the seven arguments ask for, or None for the usage line."""

    def __init__(self, args):
        self.valid = False
        if len(args) == 1 and args[0] in ("-h", "--help", "--version"):
            return
        at, self.palette = 0, DEFAULT_PALETTE
        if args and len(args[0]) >= 2 and args[0][0] == "-" and args[0][1] == "p":
            if len(args) < 2:
                return
            self.palette, at = args[1], 2
        positional = args[at:]
        if len(positional) < 7:
            return
        self.valid = True
        self.frames_at = at + 4
        self.width = c_strtol(positional[0]) & 0xFFFF
        self.height = c_strtol(positional[1]) & 0xFFFF
        self.size = c_strtol(positional[2]) & 0xFFFFFFFF
        self.code = c_strtol(positional[3]) & 0xFFFF
        self.frames = c_strtol(positional[4])
        self.output = os.fsencode(positional[5])
        self.input = positional[6]
        self.read_header = self.code == 1
        self.offset = -self.frames if self.frames < 0 else 0
        self.files = 1 if self.frames <= 0 else self.frames


def misplaced_option(args):
    """The first word past the palette switch that starts with "--" (but
    "--" itself), for a command line that starts with the switch or an
    argument; None for any other."""
    if not args or args[0].startswith("--"):
        return None
    switch = len(args[0]) >= 2 and args[0][0] == "-" and args[0][1] == "p"
    if switch and len(args) > 2 and args[2].startswith("--"):
        return None  # an option after the switch, not an argument
    for word in args[1:] if switch else args:
        if word.startswith("--") and word != "--":
            return word
    return None


class Image:
    """The image the run reads, from the arguments and the input's header;
    None where the input or its header cannot be read."""

    def __init__(self, legacy, case):
        self.ok = False
        data = case.files.get(os.fsencode(legacy.input))
        if data is None and os.fsencode(legacy.input) in case.dirs:
            data = b""  # opened, but every read fails: nothing delivered
        if data is None:
            return
        start = legacy.offset
        self.width, self.height, self.size, self.code = legacy.width, legacy.height, legacy.size, legacy.code
        self.warning = ""
        if legacy.read_header:
            header = data[start : start + IMG_HEADER_SIZE]
            if len(header) < IMG_HEADER_SIZE:
                return
            self.width, self.height, self.code, self.size = struct.unpack("<HHHH", header[4:12])
            if self.width == 0 or self.height == 0:
                return
            if self.size != self.width * self.height:
                self.warning = (
                    "IMG file size isn't a multiple of the image height and width.\n"
                    f"({self.width}, {self.height}) != {self.size}.\n"
                )
            start += IMG_HEADER_SIZE
        self.block = data[start : start + self.size] if self.size <= MAX_ADDRESSABLE else b""
        self.ok = True


def numbered(name, k):
    if k == 0 or len(name) < 2:
        return name
    return name[:-2] + bytes([(ord("0") + k // 10) & 0xFF, ord("0") + k % 10])


def ppm(width, height, indices, palette):
    out = bytearray(b"P6\n%d %d\n255\n" % (width, height))
    for index in indices:
        out += palette[3 * index : 3 * index + 3]
    return bytes(out)


def model_code_zero(legacy, image, dirs, palette):
    """The new binary's run past the palette for plain indices: every frame
    file holds exactly width x height pixels, consecutive stretches of the
    block, index 0 where the block ends."""
    err = image.warning
    frames = legacy.files
    per_frame = image.width * image.height
    if image.size > MAX_ADDRESSABLE:
        return 1, err + f"Data size {image.size} is too large.\n", {}
    if per_frame * frames > MAX_ADDRESSABLE:
        return 1, err + f"Image too large: {image.width} x {image.height} x {frames}.\n", {}
    if frames > 1 and len(legacy.output) < 2:
        return 1, err + f"Output name {os.fsdecode(legacy.output)} is too short to number {frames} frames.\n", {}
    if frames > MAX_NUMBERED_FILES:
        return 1, err + f"Too many frames ({frames}) to number in output name {os.fsdecode(legacy.output)}.\n", {}
    written = {}
    for k in range(frames):
        name = numbered(legacy.output, k)
        reason = open_failure(name, dirs)
        if reason:
            return 1, err + f"dorvask: {reason}\nCan't open {os.fsdecode(name)} for output.\n", written
        pixels = image.block[k * per_frame : (k + 1) * per_frame]
        written[name] = ppm(image.width, image.height, pixels + bytes(per_frame - len(pixels)), palette)
    return 0, err, written


def open_failure(name, dirs):
    """Why creating `name` in a case's folder, beside the folders `dirs`,
    fails, or None."""
    if name in (b"", b".", b"..") or name in dirs:
        return "Is a directory" if name else "No such file or directory"
    parent = os.path.dirname(name)
    if parent and parent not in dirs:
        return "No such file or directory"
    return None


# --- Running ---------------------------------------------------------------


class Case:
    def __init__(self, source, label, args, files, dirs=()):
        self.source, self.label, self.args = source, label, args
        self.files = {os.fsencode(k): v for k, v in files.items()}
        self.dirs = {os.fsencode(d) for d in dirs}


Outcome = collections.namedtuple("Outcome", "status out err files")


def snapshot(folder):
    files = {}
    for top, _, names in os.walk(os.fsencode(folder)):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, os.fsencode(folder))] = hashlib.sha256(f.read()).hexdigest()
    return files


def run(binary, case, scratch, args=None, address_space=ADDRESS_SPACE):
    folder = tempfile.mkdtemp(dir=scratch)
    try:
        for d in sorted(case.dirs):
            os.makedirs(os.path.join(os.fsencode(folder), d), exist_ok=True)
        for name, data in case.files.items():
            with open(os.path.join(os.fsencode(folder), name), "wb") as f:
                f.write(data)
        limits = [f"--fsize={FILE_SIZE_CAP}", "--core=0"]
        if address_space:
            limits.append(f"--as={address_space}")
        done = subprocess.run(
            ["prlimit", *limits, "--", binary, *(case.args if args is None else args)],
            cwd=folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=TIMEOUT,
        )
        return Outcome(done.returncode, done.stdout, done.stderr, snapshot(folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def digest_files(files):
    return {name: hashlib.sha256(data).hexdigest() for name, data in files.items()}


# Few runs at a time without the address-space limit: each may take 2 GiB.
unlimited = threading.BoundedSemaphore(2)


SAME_FILE = re.compile(rb"(?:\A|(?<=\n))dorvask: (.*) is the same file as the (input|palette) (.*); nothing written\.\n\Z")


def same_file_refused(legacy, case, old, new):
    """Whether the new run refuses an output frame's name that is the input
    or the palette, as the mend wants it."""
    if new.status != 1 or new.out != b"" or new.files != digest_files(case.files):
        return False
    match = SAME_FILE.search(new.err)
    if match is None or not old.err.startswith(new.err[: match.start()]):
        return False
    output, kind, read = match.groups()
    target = os.fsencode(legacy.input if kind == b"input" else legacy.palette)
    names = {numbered(legacy.output, k) for k in range(min(legacy.files, MAX_NUMBERED_FILES))}
    return output in names and read == target and os.path.normpath(output) == os.path.normpath(target)


def classify(case, old, new, old_binary, scratch):
    """The mends that explain the difference, or None."""
    word = misplaced_option(case.args)
    if word is not None:
        refused = os.fsencode(f"dorvask: {word}: options go before the arguments\n") + USAGE
        return "misplaced option" if new == Outcome(1, b"", refused, digest_files(case.files)) else None
    legacy = Legacy(case.args)
    if not legacy.valid:
        return None
    if same_file_refused(legacy, case, old, new):
        return "same file"
    image = Image(legacy, case)
    out_of_memory = old.err.endswith(b"Out of memory.\n") and not new.err.endswith(b"Out of memory.\n")
    palette_file = case.files.get(os.fsencode(legacy.palette))
    if palette_file is None and os.path.isabs(legacy.palette) and os.path.isfile(legacy.palette):
        with open(legacy.palette, "rb") as f:
            palette_file = f.read()
    if image.ok and image.code == 0 and palette_file is not None and len(palette_file) in (768, 776):
        palette = palette_file[-768:]
        status, err, written = model_code_zero(legacy, image, case.dirs, palette)
        files = digest_files(case.files)
        files.update(digest_files(written))
        if new == Outcome(status, b"", err.encode("utf-8", "surrogateescape"), files):
            return "code 0 + memory" if out_of_memory else "code 0"
        return None
    args, mends = list(case.args), []
    if legacy.frames == 0:
        args[legacy.frames_at] = "1"
        mends.append("frames 0")
    if out_of_memory:
        mends.append("memory")
    if not mends:
        return None
    if out_of_memory:
        with unlimited:
            again = run(old_binary, case, scratch, args, address_space=None)
    else:
        again = run(old_binary, case, scratch, args)
    return " + ".join(mends) if again == new else None


def compare(case, old_binary, new_binary, scratch):
    old = run(old_binary, case, scratch)
    new = run(new_binary, case, scratch)
    if -25 in (old.status, new.status):  # SIGXFSZ: an output passed the cap
        return case, "skipped: an output passed the file size cap", old, new
    if old == new:
        return case, "identical", old, new
    return case, classify(case, old, new, old_binary, scratch) or "UNEXPLAINED", old, new


def estimated_output(case):
    """About the most bytes either binary writes for the case."""
    legacy = Legacy(case.args)
    if not legacy.valid:
        return 0
    width, height, size, code = legacy.width, legacy.height, legacy.size, legacy.code
    data = case.files.get(os.fsencode(legacy.input))
    if legacy.read_header:
        header = (data or b"")[legacy.offset : legacy.offset + IMG_HEADER_SIZE]
        if len(header) < IMG_HEADER_SIZE:
            return 0
        width, height, code, size = struct.unpack("<HHHH", header[4:12])
    if size > MAX_ADDRESSABLE:
        return 0
    frames = legacy.files
    pixels = width * height * frames
    new = 20 * frames + 3 * pixels if pixels <= MAX_ADDRESSABLE else 0
    # The old binary holds the whole size in memory before it writes, and
    # writes size / frames pixels per frame for code 0.
    old = 0 if size >= ADDRESS_SPACE else 20 * frames + 3 * size if code == 0 else new
    return max(new, old)


# --- Cases -----------------------------------------------------------------


def distinct_palette():
    return bytes(v for i in range(256) for v in (i, 255 - i, (37 * i) & 0xFF))


def sample_cases(make_samples, scratch):
    folder = tempfile.mkdtemp(dir=scratch)
    subprocess.run([make_samples, folder], check=True, capture_output=True)
    with open(os.path.join(folder, "palette.col"), "rb") as f:
        palette = f.read()
    cases = []
    with open(os.path.join(folder, "samples.list")) as listing:
        for line in listing:
            name, _, width, height, size, code, frames, input_name = line.split()
            with open(os.path.join(folder, input_name), "rb") as f:
                data = f.read()
            args = ["-p", "palette.col", width, height, size, code, frames, name + "-00", input_name]
            cases.append(Case("samples", name, args, {"palette.col": palette, input_name: data}))
    shutil.rmtree(folder)

    # The README's example session.
    grey = bytes(i for i in range(256) for _ in "rgb")
    face = b"DEMO\4\0\2\0\0\0\10\0" + bytes([0, 32, 64, 96, 128, 160, 192, 255])
    short = b"DEMO\4\0\2\0\0\0\6\0" + bytes([0, 32, 64, 96, 128, 160])
    fixtures = {"grey.col": grey, "face.img": face, "rows.bin": face[-8:], "short.img": short}
    for label, args in [
        ("face", "-p grey.col 0 0 0 1 1 face.ppm face.img"),
        ("raw", "-p grey.col 4 2 8 0 -12 raw.ppm face.img"),
        ("rows", "-p grey.col 4 1 8 0 2 row00 rows.bin"),
        ("short", "-p grey.col 0 0 0 1 1 short.ppm short.img"),
        ("default palette", "0 0 0 1 1 face.ppm face.img"),
        ("seven", "-p grey.col 2 2 4 7 1 seven.ppm rows.bin"),
    ]:
        cases.append(Case("samples", "example " + label, args.split(), fixtures))
    return cases


def corpus_cases(folder):
    cases = []
    palette = distinct_palette()
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        fields = (data[:12] + bytes(12))[:12]
        frames, width, height, code, size = struct.unpack("<hHHHI", fields)
        # The size as the signed 32-bit argument that reads back as it.
        size_arg = size - 2**32 if size > MAX_ADDRESSABLE else size
        args = ["-p", "pal.col", str(width), str(height), str(size_arg), str(code), str(frames), "out00", "in"]
        cases.append(Case("corpus", name, args, {"pal.col": palette, "in": data[12:]}))
    return cases


CODES = [0, 1, 2, 0x100, 0x101, 0x108, 0x1108, 0x800, 0x900, 3, 0x109, 0x8000, 0xFFFF]


def number_form(rng, value):
    """`value` as one of the spellings strtol reads."""
    sign = "-" if value < 0 else ""
    magnitude = abs(value)
    form = rng.random()
    if form < 0.6:
        return str(value)
    if form < 0.7:
        return f"{sign}0x{magnitude:x}"
    if form < 0.75:
        return f"{sign}0{magnitude:o}"
    if form < 0.8:
        return f"  {value}"
    if form < 0.85:
        return f"+{value}" if value >= 0 else str(value)
    if form < 0.9:
        return f"{value}abc"
    if form < 0.95:
        return rng.choice(["abc", "", "x", "0x", "09"])
    return str(value + rng.choice([65536, -65536, 2**32, 99999999999]))


def generated_cases(count, seed):
    rng = random.Random(seed)
    # Its own sequence, so that the other cases stay those of the seed.
    misplace = random.Random(-seed)
    cases = []
    sides = [0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 64, 100, 255, 256, 320]
    for i in range(count):
        width = rng.choice(sides + [rng.randint(1, 400)])
        height = rng.choice(sides + [rng.randint(1, 300)])
        code = rng.choice(CODES + [rng.randint(0, 0xFFFF)])
        frames = rng.choice([0, 1, 1, 1, 2, 3, 4, 5, 7, 31, 32, 33, 100, 2080, 2081])
        if frames > 40 and width * height > 64:
            width, height = rng.randint(0, 8), rng.randint(0, 8)
        offset = rng.choice([0, 0, 0, rng.randint(1, 100), rng.randint(100, 5000)])
        header = rng.random() < 0.5
        area = width * height
        if header:
            size = rng.choice([area, area, area + 1, max(area - 1, 0), 0, rng.randint(0, 0xFFFF)]) & 0xFFFF
            length = rng.choice([size, size, size // 2, size + 7, rng.randint(0, 200)])
            lead = bytes(rng.getrandbits(8) for _ in range(4))
            content = lead + struct.pack("<HHHH", width, height, code, size)
            content += bytes(rng.getrandbits(8) for _ in range(length))
            if rng.random() < 0.05:
                content = content[: rng.randint(0, IMG_HEADER_SIZE - 1)]
            args = [number_form(rng, rng.randint(0, 500)), number_form(rng, rng.randint(0, 500)),
                    number_form(rng, rng.randint(-5, 70000)), rng.choice(["1", "0x1", "65537", "01"])]
        else:
            length = rng.choice([0, 1, 10, area, area * max(frames, 1), rng.randint(0, 5000), 70000])
            length = min(length, 300000)
            content = bytes(rng.getrandbits(8) for _ in range(length))
            size = rng.choice([length, length, max(length - 1, 0), length + 10, area * max(frames, 1), 0,
                               rng.randint(0, 100000)])
            if rng.random() < 0.1:
                size = rng.choice([MAX_ADDRESSABLE, MAX_ADDRESSABLE + 1, 2**32 - 1, 1 << 30, 1 << 28])
            size_arg = size - 2**32 if size > MAX_ADDRESSABLE and rng.random() < 0.5 else size
            code_arg = rng.choice([code, code, code | 0x10000]) if code != 1 else 0
            args = [number_form(rng, width), number_form(rng, height), number_form(rng, size_arg),
                    number_form(rng, code_arg)]
        if offset:
            content = bytes(rng.getrandbits(8) for _ in range(offset)) + content
            frames = -offset if rng.random() < 0.9 else rng.choice([-(2**31), -(offset + 100000)])
        args.append(number_form(rng, frames))

        files, dirs = {}, []
        name_length = rng.choice([0, 1, 2, 2, 3, 3, 3, 4, 5, 6])
        output = "".join(rng.choice("abz019._") for _ in range(name_length))
        roll = rng.random()
        if roll < 0.03:
            output = "nodir/" + output
        elif roll < 0.06 and len(output) >= 2 and frames > 1:
            dirs.append(numbered(os.fsencode(output), rng.randint(1, min(frames, 40) - 1)).decode("latin-1"))
        elif roll < 0.07:
            output = "in"
        if output in ("-", "--"):
            output = "o-"
        args += [output, "in"]

        roll = rng.random()
        if roll < 0.03:
            pass  # no input file
        elif roll < 0.04:
            dirs.append("in")
        else:
            files["in"] = content

        palette = bytes(rng.getrandbits(8) for _ in range(768))
        roll = rng.random()
        if roll < 0.80:
            files["pal.col"] = palette
        elif roll < 0.88:
            files["pal.col"] = bytes(rng.getrandbits(8) for _ in range(8)) + palette
        elif roll < 0.94:
            files["pal.col"] = palette[: rng.choice([0, 1, 767])] + bytes(rng.choice([0, 0, 1, 9, 300]))
        switch = rng.random()
        if switch < 0.9:
            args = [rng.choice(["-p", "-p", "-pal"]), "pal.col"] + args
        elif switch < 0.93:
            args = args[:6] + ["-p"] + args[6:]  # "-p" as the input path
        elif switch < 0.96:
            args = ["-p"] + args[:6]  # the switch takes the width: too few left
        # else the default palette
        if rng.random() < 0.03:
            args = args[:-1]
        elif rng.random() < 0.03:
            args = args + ["extra", "-p"]
        if misplace.random() < 0.03:
            # Never first, nor straight after the switch: there it is an option.
            first = 3 if args[:1] in (["-p"], ["-pal"]) else 1
            at = misplace.randint(min(first, len(args)), len(args))
            args = args[:at] + [misplace.choice(["--format=png", "--json", "--x", "--", "--7"])] + args[at:]
        cases.append(Case("generated", str(i), args, files, dirs))
    return cases


# --- Report ----------------------------------------------------------------


def describe(case, old, new):
    lines = [f"  {case.source} {case.label}: dorvask {' '.join(repr(a) for a in case.args)}"]
    if old.status != new.status:
        lines.append(f"    status {old.status} -> {new.status}")
    if old.err != new.err:
        lines.append(f"    stderr {old.err!r} -> {new.err!r}")
    if old.out != new.out:
        lines.append(f"    stdout {len(old.out)} -> {len(new.out)} bytes")
    for name in sorted(set(old.files) | set(new.files)):
        if old.files.get(name) != new.files.get(name):
            lines.append(f"    file {name!r}: {'present' if name in old.files else 'absent'} -> "
                         f"{'present' if name in new.files else 'absent'}, contents differ")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--make-samples", default=os.path.join(ROOT, "build/release/make_samples"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "fuzz/corpus/read_path"))
    parser.add_argument("--generated", type=int, default=4000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--show", type=int, default=3, help="examples shown for each kind of difference")
    options = parser.parse_args()
    old_binary, new_binary = os.path.abspath(options.old), os.path.abspath(options.new)

    # Thousands of small folders are made and removed: memory serves best.
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix="compare_legacy_", dir=base)
    try:
        cases = sample_cases(options.make_samples, scratch)
        cases += corpus_cases(options.corpus)
        cases += generated_cases(options.generated, options.seed)
        counts = collections.defaultdict(collections.Counter)
        examples = collections.defaultdict(list)
        runnable = []
        for case in cases:
            if estimated_output(case) > FILE_SIZE_CAP:
                counts[case.source]["skipped: output over the file size cap"] += 1
            else:
                runnable.append(case)
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            futures = [pool.submit(compare, c, old_binary, new_binary, scratch) for c in runnable]
            for future in concurrent.futures.as_completed(futures):
                case, verdict, old, new = future.result()
                counts[case.source][verdict] += 1
                if verdict != "identical" and len(examples[verdict]) < (1000 if verdict == "UNEXPLAINED" else options.show):
                    examples[verdict].append(describe(case, old, new))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    verdicts = sorted({v for c in counts.values() for v in c}, key=lambda v: (v != "identical", v))
    print(f"old {old_binary}\nnew {new_binary}\n")
    print(f"{'source':<10} {'cases':>6}  " + "  ".join(f"{v}" for v in verdicts))
    for source in ("samples", "corpus", "generated"):
        row = counts[source]
        print(f"{source:<10} {sum(row.values()):>6}  " + "  ".join(f"{row[v]:>{len(v)}}" for v in verdicts))
    for verdict, shown in sorted(examples.items()):
        print(f"\n{verdict}:")
        print("\n".join(shown))
    unexplained = sum(c["UNEXPLAINED"] for c in counts.values())
    print(f"\n{unexplained} unexplained difference(s)")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
