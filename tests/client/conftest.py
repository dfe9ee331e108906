"""Fixtures for the client tests: the fake program (no window needed) and
the real one under the test run's X server."""
import contextlib
import ctypes
import io
import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "client"))

import cirrovex  # noqa: E402  (the checkout's client, found through the line above)
from client_scenes import Scene  # noqa: E402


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


# -- the real program ---------------------------------------------------------


@pytest.fixture
def scene(build_dir, tmp_path):
    return Scene(build_dir, tmp_path)


@pytest.fixture(scope="session")
def headless_program(build_dir):
    """The real program when it serves without a window (no X server needed)."""
    path = build_dir / "cirrovex"
    if not path.exists():
        pytest.skip(f"{path} not built")
    try:
        cirrovex.launch(str(path), window=False, backend="none").close()
    except cirrovex.CirrovexError as e:
        if "does not serve without a window" not in str(e):
            raise
        pytest.skip(f"{path} does not serve without a window yet")
    return str(path)


# -- the real program under X ------------------------------------------------


@pytest.fixture(scope="session")
def program(build_dir):
    path = build_dir / "cirrovex"
    if not path.exists():
        pytest.skip(f"{path} not built")
    if not os.environ.get("DISPLAY"):
        pytest.skip("no X server (DISPLAY is not set)")
    return str(path)


class Window:
    """The program's window, found by its process id, moved to the screen's
    corner so that a screenshot holds all of it."""

    def __init__(self, pid, timeout=30):
        out = subprocess.run(["xdotool", "search", "--sync", "--pid", str(pid), "--name", "^Cirrovex(:|$)"],
                             capture_output=True, text=True, timeout=timeout).stdout.split()
        self.id = out[0]
        subprocess.run(["xdotool", "windowmove", "--sync", self.id, "0", "0"], timeout=timeout)

    def screenshot(self):
        png = subprocess.run(["import", "-window", self.id, "png:-"], capture_output=True,
                             check=True, timeout=30).stdout
        return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))

    def shows(self, matches, timeout=15):
        """Waits until a screenshot satisfies `matches`; the last one
        otherwise."""
        end = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if matches(shot) or time.monotonic() > end:
                return shot
            time.sleep(0.1)


class ServerGrab:
    """Holds the X server for this client alone: no other client's request
    is served (so no window can open) until release()."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in ("XGrabServer", "XUngrabServer", "XCloseDisplay"):
            getattr(self.x, f).argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(None)
        assert self.dpy, "cannot open the X display"
        self.x.XGrabServer(self.dpy)
        self.x.XSync(self.dpy, 0)

    def release(self):
        if self.dpy:
            self.x.XUngrabServer(self.dpy)
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


@pytest.fixture
def server_grab():
    grabs = []

    def grab():
        grabs.append(ServerGrab())
        return grabs[-1]
    yield grab
    for g in grabs:
        g.release()


@pytest.fixture
def window_of():
    """The window of a running program, by its process."""
    return lambda process: Window(process.pid)


@contextlib.contextmanager
def stopped(process):
    """Keeps the program stopped, so that what is sent meanwhile waits for it
    all at once (a message right behind a call, say)."""
    os.kill(process.pid, signal.SIGSTOP)
    try:
        for _ in range(500):
            with open(f"/proc/{process.pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "T":
                    break
            time.sleep(0.01)
        yield
    finally:
        os.kill(process.pid, signal.SIGCONT)


@pytest.fixture
def paused():
    return stopped
