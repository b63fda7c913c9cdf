"""The package installs offline from the source tree with pip, as
docs/python.md says: a virtual environment that sees Debian's setuptools,
no index, no build isolation."""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

import orvan

PACKAGE = Path(__file__).resolve().parents[1]


def test_pip_installs_the_package_offline_from_the_tree(tmp_path):
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "python"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    installed = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-cache-dir", str(source)],
        capture_output=True,
        text=True,
        env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "PIP_FIND_LINKS": ""},
    )
    assert installed.returncode == 0, installed.stdout + installed.stderr
    probe = (
        "import importlib.metadata, pathlib, orvan, orvan.gateway\n"
        "folder = pathlib.Path(orvan.__file__).parent\n"
        "print(folder, importlib.metadata.version('orvan'), (folder / 'py.typed').exists())"
    )
    shown = subprocess.run(
        [str(python), "-c", probe], capture_output=True, text=True, cwd=tmp_path, env={"PATH": "/usr/bin:/bin"}
    )
    assert shown.returncode == 0, shown.stderr
    folder, version, typed = shown.stdout.split()
    assert Path(folder).is_relative_to(venv)
    assert (version, typed) == (orvan.__version__, "True")
