"""Fixtures for the client tests: the fake program (no window needed) and
the real one under the test run's X server."""
import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "client"))


@pytest.fixture(scope="session")
def fake_program(tmp_path_factory):
    """An executable that runs fake_cirrovex.py with this Python."""
    path = tmp_path_factory.mktemp("fake") / "fake-cirrovex"
    path.write_text(f'#!/bin/sh\nexec "{sys.executable}" "{HERE / "fake_cirrovex.py"}" "$@"\n')
    path.chmod(0o755)
    return str(path)


@pytest.fixture
def fake_log(tmp_path, monkeypatch):
    """The calls the fake program received, as WXF documents."""
    log = tmp_path / "calls.log"
    monkeypatch.setenv("FAKE_LOG", str(log))

    def read():
        if not log.exists():
            return []
        return [bytes.fromhex(line) for line in log.read_text().split()]
    return read
