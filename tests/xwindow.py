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
    r = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{name}(:|$)"],
                       capture_output=True, text=True, timeout=timeout)
    wid = int(r.stdout.split()[0])
    xdotool("windowmove", wid, 0, 0)
    return wid


def window_exists(name="Cirrovex"):
    return xdotool("search", "--name", f"^{name}(:|$)", check=False).returncode == 0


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


def close_window(wid):
    """Asks the window to close as a window manager's close button does: a
    WM_DELETE_WINDOW client message (xdotool has no command for it)."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):  # XEvent: 24 longs
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    event = Event()
    m = event.message
    m.type = 33  # ClientMessage
    m.window = wid
    m.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    m.format = 32
    m.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    m.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
