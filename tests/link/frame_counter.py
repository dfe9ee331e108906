"""Counts the frames a window draws, as the X server sees them: every frame puts its picture
into the window, and the X DAMAGE extension reports each such change to whoever asks."""
import ctypes
import ctypes.util
import time

import pytest

_RAW_RECTANGLES = 0  # XDamageReportRawRectangles: one event per change


class FrameCounter:
    def __init__(self, window):
        try:
            self._x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            self._damage = ctypes.CDLL("libXdamage.so.1")
        except OSError as e:
            pytest.skip(f"no X DAMAGE library: {e}")
        x, d = self._x, self._damage
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
        d.XDamageCreate.restype = ctypes.c_ulong
        d.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self._dpy = x.XOpenDisplay(None)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self._dpy or not d.XDamageQueryExtension(self._dpy, ctypes.byref(base),
                                                        ctypes.byref(error)):
            pytest.skip("the X server has no DAMAGE extension")
        self._notify = base.value  # XDamageNotify is the extension's first event
        d.XDamageCreate(self._dpy, int(window), _RAW_RECTANGLES)
        x.XSync(self._dpy, 0)
        self._event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
        self.changes = 0

    def poll(self):
        """The number of changes reported so far: every change the server has made by now (a
        round trip brings in the events it has not sent yet)."""
        self._x.XSync(self._dpy, 0)
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, self._event)
            if ctypes.c_int.from_buffer(self._event).value == self._notify:
                self.changes += 1
        return self.changes

    def wait_until(self, condition, timeout=120):
        """The count once `condition(count)` holds, or when the time is up."""
        deadline = time.monotonic() + timeout
        while not condition(self.poll()) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.changes

    def settled(self, quiet=1.0, timeout=30):
        """The count once no change has come for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = self.poll(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            if self.poll() != last:
                last, since = self.changes, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return last

    def close(self):
        self._x.XCloseDisplay(self._dpy)
