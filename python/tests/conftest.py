"""What the module's tests share: the command line built beside the module,
the samples made by the fixtures' generator, and the command line's PNG
output read back by Pillow."""

import glob
import os
import subprocess

import numpy as np
import pytest
from PIL import Image


@pytest.fixture(scope="session")
def binary():
    return os.environ["DORVASK_BINARY"]


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    folder = tmp_path_factory.mktemp("samples")
    subprocess.run([os.environ["DORVASK_MAKE_SAMPLES"], str(folder)], check=True, stdout=subprocess.DEVNULL,
                   env=program_env())
    return folder


def program_env():
    """The environment for the programs the tests run: the sanitizers'
    runtime preloaded for the module is no business of theirs."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def run_cli(binary, *args):
    """The command line's exit status, standard output and standard error."""
    done = subprocess.run([binary, *map(str, args)], capture_output=True, env=program_env())
    return done.returncode, done.stderr.decode()


def cli_output(binary, *args):
    done = subprocess.run([binary, *map(str, args)], capture_output=True, env=program_env())
    return done.stdout


def cli_frames(binary, path, palette, folder, *options):
    """The frames the command line's PNG output holds, as (indices, palette
    bytes) pairs, in frame order."""
    out = folder / (path.stem + "-cli.png")
    status, err = run_cli(binary, *options, "-p", palette, path, out)
    assert status == 0, err
    names = sorted(glob.glob(str(folder / (path.stem + "-cli*.png"))))
    frames = []
    for name in names:
        with Image.open(name) as png:
            assert png.mode == "P"
            frames.append((np.asarray(png), bytes(png.getpalette("RGB"))))
        os.remove(name)
    return frames


def cli_reason(stderr, path):
    """A one-line message of the form INPUT OUTPUT without its
    "dorvask: PATH: " lead."""
    line = stderr.splitlines()[-1]
    lead = "dorvask: %s: " % path
    assert line.startswith(lead), stderr
    return line[len(lead):]
