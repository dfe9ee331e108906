"""Fixtures for the end-to-end tests of cirrovex driven by a raw peer."""
import os
import shutil

import pytest

from .raw_peer import launch


@pytest.fixture
def display():
    if not os.environ.get("DISPLAY"):
        pytest.skip("no X display (set DISPLAY, e.g. to an Xvfb)")
    for tool in ("xdotool", "import"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} not installed")
    return os.environ["DISPLAY"]


@pytest.fixture
def start():
    """start(backend=..., display=...) -> a connected Program; all are stopped afterwards."""
    programs = []

    def _start(**kw):
        p = launch(**kw)
        programs.append(p)
        return p

    yield _start
    for p in programs:
        p.stop()
