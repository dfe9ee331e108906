"""Launching Cirrovex and talking to it over its link."""
from __future__ import annotations

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from typing import Any, Dict, List, Mapping, Optional, Sequence

from . import arguments, link_auth, replies, wire, wxf
from . import progress as progress_bars
from .definitions import FunctionDefinition, read_definitions
from .errors import CirrovexError, LinkClosed, ProgramDied, ProtocolError
from .expressions import call
from .extended import ExtendedCalls
from .programs import find_program, headless_beside

PROTOCOLS = ("Pipes", "TCPIP", "Local")
FUNCTIONS = ("extended", "plain")
# Older scripts name the plain program so; accepted, not offered.
_FUNCTION_ALIASES = {"specification": "plain"}
CONNECT_TIMEOUT = 30.0
# How long close() lets the program end by itself before it is stopped.
EXIT_GRACE = 2.0

default_program = find_program


class _Listener:
    """The client's end for TCPIP and Local: it listens, the program dials."""

    def __init__(self, protocol: str) -> None:
        self.dir: Optional[str] = None
        if protocol == "TCPIP":
            self.sock = socket.create_server(("127.0.0.1", 0), backlog=1)
            self.name = f"{self.sock.getsockname()[1]}@127.0.0.1"
        else:
            self.dir = tempfile.mkdtemp(prefix="cirrovex-")  # mode 0700: ours alone
            self.name = os.path.join(self.dir, "link")
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.bind(self.name)
            self.sock.listen(1)

    def accept(self, deadline: float, alive: Any) -> socket.socket:
        self.sock.settimeout(0.2)
        while True:
            try:
                conn, _ = self.sock.accept()
                return conn
            except socket.timeout:
                alive()
                if time.monotonic() > deadline:
                    raise TimeoutError("the program did not connect in time") from None

    def close(self) -> None:
        self.sock.close()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def _switches(window: bool, functions: str) -> List[str]:
    functions = _FUNCTION_ALIASES.get(functions, functions)
    if functions not in FUNCTIONS:
        raise ValueError(f"functions must be one of {', '.join(FUNCTIONS)}, not {functions!r}")
    if not window:
        if functions != "extended":
            raise ValueError("launch(window=False) serves the extended functions: a program "
                             "without a window has nothing to show but the frames of GetFrame")
        return ["--headless"]
    return ["--extended"] if functions == "extended" else []


def _command(program: str, protocol: str, linkname: str, switches: List[str],
             args: Sequence[Any]) -> List[str]:
    cmd = [program, *switches, "-linkprotocol", protocol, "-linkname", linkname]
    if protocol != "Pipes":
        cmd[1 + len(switches):1 + len(switches)] = ["-linkmode", "connect"]
    return cmd + [str(a) for a in args]


def launch(program: Optional[str] = None, protocol: str = "Pipes", backend: Optional[str] = None,
           env: Optional[Mapping[str, str]] = None, args: Sequence[Any] = (),
           timeout: Optional[float] = None, connect_timeout: float = CONNECT_TIMEOUT,
           window: bool = True, functions: str = "extended",
           progress: Optional[bool] = None) -> "Cirrovex":
    """Starts Cirrovex, connects to it and reads the functions it installs.

    program: path of the executable (default: find_program(), and without
        a window the cirrovex-headless beside it when there is one).
    window: True opens the viewer's window with the first volume (an X
        display is needed); False serves without a window, X server or
        OpenGL, and frame() gives the pictures.
    functions: "extended" (the default) installs the extended functions
        and keys; "plain" only the seven of the plain program.
    protocol: "Pipes" (a socket pair, the default), "TCPIP" (loopback) or
        "Local" (a Unix socket in a private directory).
    backend: "cpu", "cuda" or "none" to force the renderer's backend.
    env: extra environment variables for the program; args: extra
        command-line arguments (GLUT's, for example -geometry).
    timeout: seconds to wait for each answer (None: as long as it takes).
    progress: a bar (tqdm's, when installed) while a large call such as a
        volume of 16 MiB or more goes out and the program takes it in, once
        that has lasted half a second; None (the default) shows it in a
        terminal or a Jupyter notebook only, True always, False never. The
        session's `progress` attribute changes it later.
    """
    if protocol not in PROTOCOLS:
        raise ValueError(f"protocol must be one of {', '.join(PROTOCOLS)}, not {protocol!r}")
    switches = _switches(window, functions)
    environment = dict(os.environ)
    environment.update(env or {})
    if window and not environment.get("DISPLAY"):
        raise CirrovexError("no X display (DISPLAY is not set) for the window: use "
                            "launch(window=False) to render without one and take the pictures "
                            "with frame() or save_png()")
    if not program:
        program = find_program()
        if not window:
            program = headless_beside(program)
    program = str(program)
    if backend is not None:
        environment["CIRROVEX_BACKEND"] = backend
    # A TCPIP port is open to every local user: the program must prove it is the one launched.
    secret = link_auth.new_secret() if protocol == "TCPIP" else None
    if secret:
        environment[link_auth.VARIABLE] = secret
    stderr = tempfile.TemporaryFile()
    listener = theirs = session = ours = None
    try:
        if protocol == "Pipes":
            ours, theirs = socket.socketpair()
            linkname, keep = str(theirs.fileno()), (theirs.fileno(),)
        else:
            listener = _Listener(protocol)
            linkname, keep = listener.name, ()
        try:
            process = subprocess.Popen(_command(program, protocol, linkname, switches, args),
                                       env=environment, stdin=subprocess.DEVNULL, stderr=stderr,
                                       pass_fds=keep)
        except OSError as e:
            raise CirrovexError(f"cannot start {program}: {e.strerror} "
                                "(build it with scripts/build.sh or set CIRROVEX_PROGRAM)") from None
        session = Cirrovex._started(process, stderr, timeout)
        session.progress = progress
        deadline = time.monotonic() + connect_timeout
        if listener:
            ours = listener.accept(deadline, session._check_alive)
            if protocol == "TCPIP":
                # Calls and messages are small frames that should leave at once.
                ours.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session._connect(ours, deadline, secret)
        if not window and "GetFrame" not in session.definitions:
            raise CirrovexError(f"{program} does not serve without a window (--headless): it "
                                "installed no GetFrame; it is older than this client")
        return session
    except BaseException:
        if session:
            session._abandon()
        else:
            stderr.close()
        if ours and (not session or session.sock is not ours):
            ours.close()
        raise
    finally:
        if theirs:
            theirs.close()
        if listener:
            listener.close()


class Cirrovex(ExtendedCalls):
    """A running Cirrovex and its link. Make one with launch(); use it as a
    context manager or call close() when done.

    Every call checks its arguments against the installed pattern first
    (ArgumentError, nothing sent), then waits for the answer: the success
    integer, `cirrovex.Aborted` when an abort or interrupt message met the
    call (its values were applied all the same), or CirrovexFailed when the
    program answered $Failed (nothing changed).
    """

    @classmethod
    def _started(cls, process: subprocess.Popen, stderr: Any,
                 timeout: Optional[float]) -> "Cirrovex":
        self = cls.__new__(cls)
        self.process = process
        self._stderr = stderr
        self.timeout = timeout
        self.sock: Optional[socket.socket] = None
        self.definitions: Dict[str, FunctionDefinition] = {}
        self._pending: List[str] = []
        self._send_lock = threading.Lock()
        self._terminated = False
        self.progress: Optional[bool] = None
        self._call_progress: Optional[progress_bars.CallProgress] = None
        self._answers_to_bar = 0
        return self

    def _connect(self, sock: socket.socket, deadline: float, secret: Optional[str] = None) -> None:
        self.sock = sock
        self._stream = wire.Stream(sock, self._check_alive)
        self._send(wire.PREAMBLE)
        try:
            if self._stream.read_exact(8, deadline) != wire.PREAMBLE:
                raise ProtocolError("the program's link preamble is not CVXLINK version 1")
            if secret:
                link_auth.authenticate(self._send, lambda n: self._stream.read_exact(n, deadline),
                                       secret)
            self.definitions = read_definitions(lambda: self._stream.read_expression(deadline))
        except LinkClosed:
            self._raise_dead("starting")

    # -- the program's life -------------------------------------------------

    @property
    def returncode(self) -> Optional[int]:
        """The program's exit status once it has ended, else None."""
        return self.process.poll()

    def stderr_text(self) -> str:
        """What the program has written on its standard error so far."""
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def _check_alive(self) -> None:
        if self._call_progress is not None:
            self._call_progress.tick()
        if self.process.poll() is not None:
            raise ProgramDied(self.process.returncode, self.stderr_text())

    def _raise_dead(self, doing: str) -> None:
        try:
            self.process.wait(timeout=EXIT_GRACE)
        except subprocess.TimeoutExpired:
            text = self.stderr_text().strip()
            raise LinkClosed(f"the link to cirrovex ended while {doing}; the program is still "
                             "running" + (":\n" + text if text else "")) from None
        raise ProgramDied(self.process.returncode, self.stderr_text(), doing) from None

    def _abandon(self) -> None:
        if self.sock:
            self.sock.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._stderr.close()

    def wait(self, timeout: Optional[float] = None) -> int:
        """Waits until the program ends (for example when the user presses
        Escape in its window) and returns its exit status."""
        return self.process.wait(timeout)

    def detach(self) -> None:
        """Ends the link with a terminate message and leaves the program and
        its window running; wait() then waits for the user to close it."""
        if self.sock:
            try:
                self.terminate()
            except (CirrovexError, OSError):
                pass
            self.sock.close()
            self.sock = None

    def close(self) -> None:
        """Ends the link and the program: a terminate message, the link
        closed, and the program stopped if it has not ended by itself."""
        self.detach()
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=EXIT_GRACE)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                try:
                    self.process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        if not self._stderr.closed:
            self._stderr.close()

    def __enter__(self) -> "Cirrovex":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    # -- messages -----------------------------------------------------------

    def abort(self) -> None:
        """Sends an abort message: the call being handled answers Aborted."""
        self._send(wire.message_frame(wire.ABORT))

    def interrupt(self) -> None:
        """Sends an interrupt message: the call being handled answers Aborted."""
        self._send(wire.message_frame(wire.INTERRUPT))

    def terminate(self) -> None:
        """Sends a terminate message: the program answers no further calls
        (its window stays open until the user closes it)."""
        self._send(wire.message_frame(wire.TERMINATE))
        self._terminated = True

    # -- calls --------------------------------------------------------------

    def _send(self, *pieces: bytes) -> None:
        if self.sock is None:
            raise CirrovexError("the link is closed")
        with self._send_lock:
            try:
                for piece in pieces:
                    self.sock.sendall(piece)
            except OSError:
                self._raise_dead("sending")

    def _definition(self, name: str) -> FunctionDefinition:
        try:
            return self.definitions[name]
        except KeyError:
            raise CirrovexError(f"the program did not install {name}" + (
                " (launch(functions=\"extended\") installs the extended functions; a program "
                "older than this client may not have it)" if name in arguments.NAMES else "")
            ) from None

    def send_call(self, name: str, *args: Any) -> None:
        """Checks and sends one call without waiting; read_reply() reads its
        answer. Calls are answered in the order they were sent."""
        d = self._definition(name)
        check = arguments.check(name, d.pattern, d.arity)
        if check is None:
            raise CirrovexError(f"{name} was installed as {d.pattern!r} with the arguments "
                                f"{d.arguments}, which this client does not know")
        values = check(name, *args)
        if self._terminated:
            raise CirrovexError("the link was terminated: the program answers no more calls")
        frame = wire.expression_frame(wxf.encode(call.CallPacket(d.index, values)))
        if len(frame) >= progress_bars.LARGE_CALL and progress_bars.wanted(self.progress):
            self._send_with_progress(name, frame)
        else:
            self._send(frame)
        self._pending.append(name)

    def _send_with_progress(self, name: str, frame: bytes) -> None:
        self._end_progress()
        shown = progress_bars.CallProgress(name, len(frame))
        self._call_progress = shown
        self._answers_to_bar = len(self._pending) + 1
        if self.sock is None:
            raise CirrovexError("the link is closed")
        view = memoryview(frame)
        # One lock for all the pieces: a message frame (an abort from another
        # thread) must not land inside the call's frame.
        try:
            with self._send_lock:
                try:
                    for start in range(0, len(frame), progress_bars.PIECE):
                        piece = view[start:start + progress_bars.PIECE]
                        self.sock.sendall(piece)
                        shown.sent(len(piece))
                except OSError:
                    self._raise_dead("sending")
        except BaseException:
            self._end_progress()
            raise
        shown.waiting()

    def _end_progress(self) -> None:
        if self._call_progress is not None:
            self._call_progress.close()
            self._call_progress = None

    def read_reply(self) -> Any:
        """The answer to the oldest call sent and not yet answered."""
        if not self._pending:
            raise CirrovexError("no call is waiting for an answer")
        name = self._pending[0]
        deadline = None if self.timeout is None else time.monotonic() + self.timeout
        try:
            expr = self._stream.read_expression(deadline)
        except LinkClosed:
            self._end_progress()
            self._raise_dead(f"waiting for the answer to {name}")
        except ProtocolError:
            # A frame that does not decode was still taken off the link as this
            # call's answer: the next call reads its own.
            self._pending.pop(0)
            self._end_progress()
            raise
        self._pending.pop(0)
        if self._call_progress is not None:
            self._answers_to_bar -= 1
            if self._answers_to_bar <= 0:  # the answer to the call the bar is for
                self._end_progress()
        return replies.read(name, expr)

    def call(self, name: str, *args: Any) -> Any:
        """Calls the installed function `name` and returns its answer."""
        self.send_call(name, *args)
        return self.read_reply()

    def submit_byte_volume(self, vol: Any) -> Any:
        """Shows a 3-D array of integers 0..255 (indexed z, y, x); the first
        volume opens the window."""
        return self.call("SubmitByteVolume", vol)

    def submit_transfer_function(self, tf: Any) -> Any:
        """An n x 4 array of RGBA reals (n >= 1) that maps voxel values 0..1."""
        return self.call("SubmitTransferFunction", tf)

    def submit_clipping_box(self, cb: Any) -> Any:
        """A 3 x 2 array of bounds from -1 to 1: for the volume's first,
        second and last index."""
        return self.call("SubmitClippingBox", cb)

    def submit_view_matrix(self, vm: Any) -> Any:
        """A 4 x 4 matrix of reals; accepted, and it changes nothing."""
        return self.call("SubmitViewMatrix", vm)

    def submit_volume_motion(self, mv: Any) -> Any:
        """A relative step (x, y, z, Rx, Ry, Rz): the view moves by (x, y, z) / 5
        and turns by 5 degrees per unit of R."""
        return self.call("SubmitVolumeMotion", mv)

    def submit_background(self, r: float, g: float, b: float) -> Any:
        """The background colour."""
        return self.call("SubmitBackground", r, g, b)

    def cuda_device_properties(self) -> Any:
        """A list with one dict of 16 properties per device."""
        return self.call("CUDADeviceProperties")
