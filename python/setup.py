"""Builds the package with the path of the libtorva it is installed against
(torva/libtorva.path: RECORDED in torva/_native.py), so that an installed
copy finds the library without TORVA_LIBRARY or LD_LIBRARY_PATH: the file
TORVA_LIBRARY names at build time, else libtorva.so.0 in the folder
pkg-config gives for torva (a prefix of your own:
PKG_CONFIG_PATH=PREFIX/lib/pkgconfig). Without either, the package looks in
its prefix's library folders and on the system's path."""
import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py


def installed_library():
    named = os.environ.get("TORVA_LIBRARY")
    if named:
        return os.path.abspath(named)
    if shutil.which("pkg-config") is None:
        return None
    asked = subprocess.run(["pkg-config", "--variable=libdir", "torva"], capture_output=True,
                           text=True)
    folder = asked.stdout.strip()
    if asked.returncode != 0 or not folder:
        return None
    path = os.path.normpath(os.path.join(folder, "libtorva.so.0"))
    return path if os.path.exists(path) else None


class BuildWithLibraryPath(build_py):
    def run(self):
        super().run()
        path = installed_library()
        if path is not None:
            with open(os.path.join(self.build_lib, "torva", "libtorva.path"), "w",
                      encoding="utf-8") as f:
                f.write(path + "\n")


setup(cmdclass={"build_py": BuildWithLibraryPath})
