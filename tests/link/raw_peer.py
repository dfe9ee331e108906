"""A kernel's end of the link, written from the wire format alone: frames over a socket,
expressions through wolframclient's WXF. It launches the real cirrovex over a socketpair."""
import os
import pathlib
import socket
import subprocess
import time

import pytest
from wolframclient.deserializers import binary_deserialize
from wolframclient.language import wl
from wolframclient.serializers import export

from frames import PREAMBLE, FrameReader, doc_frame, message_frame

ROOT = pathlib.Path(__file__).resolve().parents[2]
TERMINATE, INTERRUPT, ABORT = 1, 2, 3
FAILED = getattr(wl, "$Failed")
# The install handshake's expressions: the seven functions' definitions and
# usages and End; --extended and --headless install eleven more functions.
PLAIN_HANDSHAKE = 15
EXTENDED_HANDSHAKE = PLAIN_HANDSHAKE + 2 * 11  # the extended functions, 7 to 17


def expression_frame(expr):
    return doc_frame(export(expr, target_format="wxf"))


def as_received(expr):
    """`expr` as it reads back from the wire (Lists become tuples, and so on)."""
    return binary_deserialize(export(expr, target_format="wxf"))


def call_frame(index, *args):
    return expression_frame(wl.CallPacket(index, list(args)))


class Program(FrameReader):
    """A running cirrovex and the raw socket of its link."""

    def __init__(self, path, env, listen_path=None, switches=(), send_buffer=None):
        """Over a socketpair, or with `listen_path` over a Unix socket the
        program listens on; `switches` go first on the command line.
        `send_buffer` sets the program's socket send buffer (socketpair only),
        so that a test fills it with a few replies."""
        run = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)
        self.handshake_length = EXTENDED_HANDSHAKE if switches else PLAIN_HANDSHAKE
        if listen_path is None:
            self.sock, theirs = socket.socketpair()
            if send_buffer:
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, send_buffer)
            self.proc = subprocess.Popen(
                [str(path), *switches, "-linkprotocol", "Pipes", "-linkname",
                 str(theirs.fileno())],
                pass_fds=[theirs.fileno()], **run)
            theirs.close()
        else:
            self.proc = subprocess.Popen(
                [str(path), *switches, "-linkmode", "listen", "-linkprotocol", "Local",
                 "-linkname", str(listen_path)], **run)
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            deadline = time.monotonic() + 20
            while True:
                try:
                    self.sock.connect(str(listen_path))
                    break
                except (FileNotFoundError, ConnectionRefusedError):
                    if time.monotonic() > deadline or self.proc.poll() is not None:
                        raise
                    time.sleep(0.05)
        super().__init__(self.sock)
        self.sock.settimeout(30)

    # ---- sending
    def send(self, data):
        self.sock.sendall(data)

    def call(self, index, *args):
        self.send(call_frame(index, *args))

    def message(self, code):
        self.send(message_frame(code))

    # ---- receiving
    def recv_doc(self):
        kind, payload = self.recv_frame()
        assert kind == b"E", (kind, payload)
        return payload

    def recv(self):
        return binary_deserialize(self.recv_doc())

    def nothing_arrives(self, seconds):
        """True when no byte comes from the program within `seconds`."""
        if self.buf:
            return False
        self.sock.settimeout(seconds)
        try:
            return not self.sock.recv(1, socket.MSG_PEEK)
        except socket.timeout:
            return True
        finally:
            self.sock.settimeout(30)

    def connect(self):
        """Preamble both ways, then the handshake's expressions."""
        self.send(PREAMBLE)
        assert self.recv_exact(8) == PREAMBLE
        return [self.recv() for _ in range(self.handshake_length)]

    def ask(self, index, *args):
        self.call(index, *args)
        return self.recv()

    def close(self):
        self.sock.close()

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()

    def stderr_text(self):
        return self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""

    def stop(self):
        self.sock.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()


def build_dir():
    return pathlib.Path(os.environ.get("CIRROVEX_BUILD", ROOT / "build"))


def launch(backend="cpu", display=None, listen_path=None, switches=(), send_buffer=None):
    """A running cirrovex; `display` None keeps the environment's DISPLAY, "" removes it."""
    path = build_dir() / "cirrovex"
    if not path.exists():
        pytest.skip(f"{path} not built")
    env = dict(os.environ, CIRROVEX_BACKEND=backend)
    if display == "":
        env.pop("DISPLAY", None)
    elif display is not None:
        env["DISPLAY"] = display
    return Program(path, env, listen_path, switches, send_buffer)


# ---- the window, seen from the X server
def window_of(pid, timeout=20):
    """The Cirrovex window of process `pid` (its id as a string), waiting for it to map."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Cirrovex"],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowmove", ids[0], "0", "0"], check=True)
            return ids[0]
        time.sleep(0.1)
    raise AssertionError("no Cirrovex window appeared")


def has_window(pid):
    r = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "Cirrovex"],
                       capture_output=True, text=True)
    return bool(r.stdout.split())


def screenshot(window):
    import io

    import numpy as np
    from PIL import Image
    png = subprocess.run(["import", "-window", window, "png:-"], capture_output=True, check=True).stdout
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))


def settled_screenshot(window, timeout=20):
    """A screenshot once a frame has been drawn (the window starts black, and no background
    used here is) and two shots in a row agree: a redisplay may still be on its way."""
    import numpy as np
    deadline = time.monotonic() + timeout
    last = screenshot(window)
    while time.monotonic() < deadline:
        time.sleep(0.4)
        shot = screenshot(window)
        if shot.any() and np.array_equal(shot, last):
            return shot
        last = shot
    return last


def poll(fetch, predicate, timeout=20, pause=0.1):
    """The first value of `fetch()` for which `predicate` holds, or the last one fetched when
    the time is up."""
    deadline = time.monotonic() + timeout
    value = fetch()
    while not predicate(value) and time.monotonic() < deadline:
        time.sleep(pause)
        value = fetch()
    return value


def shot_when(window, predicate, timeout=20):
    """The first screenshot for which `predicate` holds (an expected change has been drawn),
    or the last one taken when the time is up."""
    return poll(lambda: screenshot(window), predicate, timeout)
