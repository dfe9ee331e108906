"""From a volume's arrival to its first frame on screen, through the link: a
Python peer drives the real `cirrovex` (CPU backend) under an X server and
watches the window with the X Damage extension, which reports each drawing
into it (the viewer draws nothing there but its frames: the window has no
background to paint, and a frame's buffer swap is one update).

For each .npy volume given, in each of --repeat programs started afresh:
  first     the volume is the first: the reply to SubmitByteVolume comes
            before the window opens, so the first frame also pays for the
            window and OpenGL set-up
  replace   the same volume sent again into the open window, and a
            CUDADeviceProperties[] call sent at the reply: the viewer answers
            it only after the frame the volume asked for, a check on the
            Damage figure that needs no X extension

Times run from the moment the last byte of the call has been handed to the
socket (the program has then all but finished reading it) to the reply, and
to the first update of the window; beside them the processor time the
program used over the same span (all its threads), which holds steadier than
wall-clock time while other work shares the machine.

    .venv/bin/python bench/render/first_frame.py [--repeat N] VOLUME.npy ...
(PYTHONPATH=client, DISPLAY set; CIRROVEX_BUILD names the build directory.)
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import statistics
import threading
import time

import numpy as np

import cirrovex

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CREATE_NOTIFY = 16
DAMAGE_REPORT_RAW_RECTANGLES = 0
WINDOW_SIZE = 512  # the viewer's start-up window: tells it from other windows


class _CreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class _DamageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", _Rectangle),
                ("geometry", _Rectangle)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("create", _CreateWindowEvent),
                ("damage", _DamageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class DamageWatch:
    """Times of the updates of any window of the viewer's size created from
    now on (a thread of its own, with its own connection to the X server)."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XConnectionNumber", "XPending", "XFlush"):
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
                select.select([fd], [], [], 0.1)
                continue
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            now = time.monotonic()
            if event.type == CREATE_NOTIFY:
                c = event.create
                if (c.width, c.height) == (WINDOW_SIZE, WINDOW_SIZE):
                    self.damage.XDamageCreate(self.dpy, c.window, DAMAGE_REPORT_RAW_RECTANGLES)
                    self.x11.XFlush(self.dpy)
            elif event.type == self.damage_event:
                with self._cond:
                    self.updates.append(now)
                    self._cond.notify_all()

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

    def close(self):
        self._stop = True
        self._thread.join()
        self.x11.XCloseDisplay(self.dpy)


def processor_seconds(pid):
    """User and system time of all the process's threads so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def send_volume(cv, vol):
    """(sent, replied, the program's processor seconds when sent): the times
    monotonic."""
    # The client's reads leave a short timeout on the socket, under which a
    # large send to a program that is busy for a moment would fail.
    cv.sock.settimeout(None)
    cv.send_call("SubmitByteVolume", vol)
    sent = time.monotonic()
    cpu = processor_seconds(cv.process.pid)
    cv.read_reply()
    return sent, time.monotonic(), cpu


def peak_resident(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def trial(cv, watch, vol):
    """One program: the volume as the first, then once more into the open
    window. Seconds from the end of sending: [(reply, frame, processor time
    to the frame)] for the first, [(reply, frame, next answer, processor time
    to the answer)] for the second."""
    pid = cv.process.pid
    sent, replied, cpu = send_volume(cv, vol)
    frame = watch.first_after(sent)
    first = (replied - sent, frame - sent, processor_seconds(pid) - cpu)
    sent, replied, cpu = send_volume(cv, vol)
    cv.send_call("CUDADeviceProperties")
    cv.read_reply()
    answered = time.monotonic()
    return first, (replied - sent, watch.first_after(sent) - sent, answered - sent,
                   processor_seconds(pid) - cpu)


def measure(path, repeat):
    """(volume, first-volume trials, replacing trials, largest peak resident set)."""
    vol = np.load(path)
    watch = DamageWatch()
    build = os.environ.get("CIRROVEX_BUILD", "build")
    firsts, replaces, peak = [], [], 0
    try:
        for _ in range(repeat):
            # Without the extended switch the viewer draws after every call
            # (not once per burst), which the CUDADeviceProperties check needs.
            with cirrovex.launch(program=os.path.join(build, "cirrovex"), backend="cpu",
                                 functions="plain") as cv:
                first, replace = trial(cv, watch, vol)
                peak = max(peak, peak_resident(cv.process.pid))
            firsts.append(first)
            replaces.append(replace)
    finally:
        watch.close()
    return vol, firsts, replaces, peak


def spread(values):
    """Median and range, in milliseconds."""
    ms = sorted(v * 1000 for v in values)
    return f"{statistics.median(ms):5.0f} ({ms[0]:.0f}-{ms[-1]:.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("volumes", nargs="+", help=".npy of uint8 [z, y, x]")
    parser.add_argument("--repeat", type=int, default=3, help="programs started per volume")
    args = parser.parse_args()
    print(f"Milliseconds from the end of sending, median (range) of {args.repeat} programs")
    print(f"{'volume':<24} {'call':<8} {'to reply':>16} {'to frame':>16} {'to next answer':>16} "
          f"{'processor':>16}")
    for path in args.volumes:
        vol, firsts, replaces, peak = measure(path, args.repeat)
        name = f"{os.path.basename(path)[:-4]} {'x'.join(map(str, vol.shape))}"
        columns = list(zip(*firsts))
        columns.insert(2, None)  # no next call after the first volume
        print(f"{name:<24} {'first':<8} " +
              " ".join(f"{spread(c) if c else '':>16}" for c in columns))
        print(f"{'':<24} {'replace':<8} " + " ".join(f"{spread(c):>16}" for c in zip(*replaces)))
        print(f"{'':<24} peak resident set of cirrovex {peak / 1e6:.0f} MB, "
              f"{peak / vol.nbytes:.2f}x the volume", flush=True)


if __name__ == "__main__":
    main()
