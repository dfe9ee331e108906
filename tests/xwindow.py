"""The viewer's window as a user sees it: find it, press keys, drag the
mouse, take screenshots, and wait until it shows an expected picture."""
import io
import os
import subprocess
import time

import numpy as np
from PIL import Image


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                          check=check, timeout=30)


def find_window(name="Cirrovex", timeout=20):
    """The id of the window called `name`, moved to the screen's top-left
    corner so that window and screen coordinates agree."""
    r = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{name}$"],
                       capture_output=True, text=True, timeout=timeout)
    wid = int(r.stdout.split()[0])
    xdotool("windowmove", wid, 0, 0)
    return wid


def window_exists(name="Cirrovex"):
    return xdotool("search", "--name", f"^{name}$", check=False).returncode == 0


def screenshot(wid):
    """The window's pixels, RGB, top row first."""
    png = subprocess.run(["import", "-window", str(wid), "png:-"], capture_output=True,
                         check=True, timeout=30).stdout
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))


def png_rgb(path):
    return np.asarray(Image.open(path).convert("RGB"))


def wait_for_picture(wid, expected, timeout=30):
    """Polls screenshots until one equals `expected`; returns the last one.
    Frames are drawn on request, so the picture settles soon after an event."""
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot(wid)
        if shot.shape == expected.shape and np.array_equal(shot, expected):
            return shot
        if time.monotonic() > deadline:
            return shot
        time.sleep(0.2)


def differing_pixels(a, b):
    if a.shape != b.shape:
        return f"shape {a.shape} instead of {b.shape}"
    return int((a != b).any(axis=-1).sum())


def has_display():
    return bool(os.environ.get("DISPLAY"))
