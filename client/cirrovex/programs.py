"""Finding the cirrovex program."""
from __future__ import annotations

import os
import pathlib
import shutil
from typing import Optional

from .errors import CirrovexError


class ProgramNotFound(CirrovexError):
    """No cirrovex program where the client looks for one."""


def checkout_build() -> Optional[pathlib.Path]:
    """build/ of the source checkout this package runs from (an editable
    install or PYTHONPATH=client), or None for an installed package."""
    root = pathlib.Path(__file__).resolve().parents[2]
    if (root / "client" / "pyproject.toml").is_file() and (root / "CMakeLists.txt").is_file():
        return root / "build"
    return None


def find_program() -> str:
    """$CIRROVEX_PROGRAM, else build/cirrovex of the checkout this package
    lives in, else `cirrovex` on PATH; ProgramNotFound says what was tried."""
    given = os.environ.get("CIRROVEX_PROGRAM")
    if given:
        return given
    tried = ["CIRROVEX_PROGRAM is not set"]
    build = checkout_build()
    if build is not None:
        built = build / "cirrovex"
        if os.access(built, os.X_OK):
            return str(built)
        tried.append(f"{built} does not exist")
    on_path = shutil.which("cirrovex")
    if on_path:
        return on_path
    tried.append("no cirrovex on PATH")
    raise ProgramNotFound(
        "cannot find the cirrovex program: " + "; ".join(tried) + ". Build it (scripts/build.sh), "
        "install it (cmake --install build --prefix ~/.local, with ~/.local/bin on PATH), "
        "or set CIRROVEX_PROGRAM to its path.")


HEADLESS = "cirrovex-headless"


def headless_beside(program: str) -> str:
    """cirrovex-headless in the folder of `program` (a cirrovex found as
    find_program() finds it) when it is there: the same server without a
    window, linked without X11, OpenGL, GLUT and GLEW, so it starts where
    those are not installed. Else `program` itself, which serves without a
    window under --headless."""
    beside = pathlib.Path(program).with_name(HEADLESS)
    return str(beside) if os.access(beside, os.X_OK) and beside.is_file() else program
