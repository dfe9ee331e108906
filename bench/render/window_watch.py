"""What the window benchmarks share: the X Damage extension's report of each
drawing into the viewer's window, timed on this process's monotonic clock
(a thread with its own X connection), and the processor's name for the
tables."""
import ctypes
import ctypes.util
import os
import select
import threading
import time

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CREATE_NOTIFY = 16
DAMAGE_REPORT_RAW_RECTANGLES = 0
# A frame's buffer swap arrives as a few rectangles close together: updates
# closer than this are one frame's.
SAME_FRAME = 0.004


class _CreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("create", _CreateWindowEvent),
                ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class DamageWatch:
    """Times of the updates of one window (`window`, an X id), or of every
    window of the size `created` (w, h) made from now on (the viewer's
    start-up size tells its window from others)."""

    def __init__(self, window=None, created=None):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XConnectionNumber", "XPending", "XFlush",
                     "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        damage.XDamageCreate.restype = ctypes.c_ulong
        self.x11, self.damage = x11, damage
        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no Damage extension")
        self.damage_event = base.value  # XDamageNotify is the extension's event 0
        # A window gone before its damage object is made is no reason to exit.
        self._ignore = _ERROR_HANDLER(lambda dpy, err: 0)
        x11.XSetErrorHandler(self._ignore)
        self.created = created
        if window is not None:
            damage.XDamageCreate(self.dpy, int(window), DAMAGE_REPORT_RAW_RECTANGLES)
        if created is not None:
            x11.XSelectInput(self.dpy, x11.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        x11.XFlush(self.dpy)
        self.updates = []  # monotonic times of updates
        self._cond = threading.Condition()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        fd = self.x11.XConnectionNumber(self.dpy)
        event = _Event()
        while not self._stop:
            if not self.x11.XPending(self.dpy):
                select.select([fd], [], [], 0.05)
                continue
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            now = time.monotonic()
            if event.type == CREATE_NOTIFY:
                c = event.create
                if self.created and (c.width, c.height) == tuple(self.created):
                    self.damage.XDamageCreate(self.dpy, c.window, DAMAGE_REPORT_RAW_RECTANGLES)
                    self.x11.XFlush(self.dpy)
            elif event.type == self.damage_event:
                with self._cond:
                    self.updates.append(now)
                    self._cond.notify_all()

    def frames(self, start, end=float("inf")):
        """Times of the frames drawn between start and end (updates less than
        SAME_FRAME apart are one frame)."""
        with self._cond:
            updates = list(self.updates)
        out = []
        for u in updates:
            if start <= u <= end and (not out or u - out[-1] > SAME_FRAME):
                out.append(u)
        return out

    def first_after(self, t, timeout=60):
        """The first update after time t."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                later = [u for u in self.updates if u > t]
                if later:
                    return later[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no frame reached the window")
                self._cond.wait(left)

    def quiet(self, seconds=1.5, timeout=60):
        """Waits until no update has come for `seconds`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._cond:
                last = self.updates[-1] if self.updates else 0
            if time.monotonic() - last >= seconds:
                return
            time.sleep(0.05)

    def close(self):
        self._stop = True
        self._thread.join()
        self.x11.XCloseDisplay(self.dpy)


def processor():
    """The processor's model name and the number of cores."""
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return f"{line.split(':', 1)[1].strip()}, {os.cpu_count()} cores"
    return f"unknown processor, {os.cpu_count()} cores"


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
