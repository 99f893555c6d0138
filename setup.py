"""The Python module dorvask as a wheel: `pip wheel --no-build-isolation .`
with Debian's python3-setuptools. The native part is built by CMake from the
project's own layers (DORVASK_PYTHON), in Release, with nothing else of the
project; the package's Python files come from python/dorvask.
DORVASK_CMAKE_ARGS, split as a shell splits words, is added to CMake's
configure command (a compiler, other flags)."""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(dorvask VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DDORVASK_TESTS=OFF", "-DDORVASK_BENCH=OFF", "-DDORVASK_PYTHON=ON",
                        "-DPython_EXECUTABLE=" + sys.executable] +
                       shlex.split(os.environ.get("DORVASK_CMAKE_ARGS", "")), check=True)
        subprocess.run(["cmake", "--build", build, "--target", "dorvask_python"], check=True)
        built = os.path.join(build, "python", "dorvask", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="dorvask",
    version=version(),
    description="Paletted IMG images of old game data files: decoder, write-back and a Pillow plugin",
    packages=["dorvask"],
    package_dir={"": "python"},
    ext_modules=[Extension("dorvask._dorvask", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
