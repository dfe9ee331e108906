"""Peers that do not play along: a peer that stops reading never freezes the window, one
that floods calls without reading is held by the socket, a stranger cannot drive a program
that listens on TCPIP, and a link that never comes up says why on stderr."""
import fcntl
import os
import select
import socket
import struct
import subprocess
import termios
import time

import numpy as np

from frames import PREAMBLE, dial, free_port
from .raw_peer import (binary_deserialize, build_dir, call_frame, settled_screenshot, shot_when,
                       window_of)


def unread_bytes(sock):
    """Bytes waiting in our end of the socket, left unread."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


def run_alone(*args, env=None, pass_fds=()):
    """cirrovex with these link options, left to end by itself: (status, stderr lines)."""
    proc = subprocess.run([str(build_dir() / "cirrovex"), *args], env=env, pass_fds=pass_fds,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)
    return proc.returncode, proc.stderr.decode().splitlines()


def test_a_link_that_never_comes_up_says_why_in_one_line():
    status, lines = run_alone("-linkmode", "listen", "-linkprotocol", "TCPIP", "-linkname",
                              str(free_port()), "-linktimeout", "0.5")
    assert status == 1
    assert len(lines) == 1 and "no peer connected within the link timeout" in lines[0], lines

    ours, theirs = socket.socketpair()  # a peer that connects and never speaks
    status, lines = run_alone("-linkprotocol", "Pipes", "-linkname", str(theirs.fileno()),
                              "-linktimeout", "0.5", pass_fds=[theirs.fileno()])
    ours.close()
    theirs.close()
    assert status == 1
    assert len(lines) == 1 and "no preamble within the link timeout" in lines[0], lines


def test_a_stranger_cannot_drive_a_program_listening_on_tcpip():
    port = free_port()
    env = dict(os.environ, CIRROVEX_BACKEND="none", CIRROVEX_LINK_SECRET="the launcher's secret")
    proc = subprocess.Popen([str(build_dir() / "cirrovex"), "-linkmode", "listen", "-linkprotocol",
                             "TCPIP", "-linkname", str(port), "-linktimeout", "5"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    sock = dial(port, proc)
    # The stranger speaks the frames, not the secret: a preamble, then calls.
    sock.sendall(PREAMBLE + call_frame(5, 1.0, 0.0, 0.0) * 4)
    got = b""
    sock.settimeout(20)
    while chunk := sock.recv(65536):
        got += chunk
    sock.close()
    assert proc.wait(timeout=20) == 1
    lines = proc.stderr.read().decode().splitlines()
    proc.stderr.close()
    # Its preamble, nonce and proof, and not one installed function or answer.
    assert got[:8] == PREAMBLE and len(got) == 8 + 32 + 32
    assert len(lines) == 1 and "could not prove the link secret" in lines[0], lines


def test_a_peer_that_stops_reading_never_freezes_the_window(start, display):
    cube = (np.indices((24, 24, 24)).sum(0) * 4 % 256).astype(np.uint8)
    # A small socket send buffer, so that a few replies fill it.
    p = start(backend="cpu", send_buffer=4096)
    p.connect()
    assert p.ask(0, cube) == 1
    window = window_of(p.proc.pid)
    before = settled_screenshot(window, timeout=60)
    assert before.any(), "no frame drawn"
    # Calls whose replies are far more than the socket holds; the peer reads none of them.
    p.send(call_frame(6) * 200)
    # Wait until the replies have filled what the socket holds: the program has written all
    # it could, and would now be stuck on a blocking write.
    waiting, last, still_since = 0, -1, time.monotonic()
    deadline = time.monotonic() + 60
    while time.monotonic() - still_since < 2 and time.monotonic() < deadline:
        time.sleep(0.25)
        waiting = unread_bytes(p.sock)
        if waiting != last:
            last, still_since = waiting, time.monotonic()
    assert waiting > 2048
    subprocess.run(["xdotool", "key", "--window", window, "bracketleft"], capture_output=True)
    # The window still takes keys and draws frames: darker.
    after = shot_when(window, lambda shot: not np.array_equal(shot, before), timeout=60)
    assert not np.array_equal(after, before)
    started = time.monotonic()
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
    assert p.wait(timeout=30) == 0, p.stderr_text()
    assert time.monotonic() - started < 20



def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for process {pid}")


def frame_at(buf, pos):
    """(payload start, end) of the frame that starts at `pos`, or None while part of it is
    missing."""
    n = shift = 0
    for at in range(pos + 1, min(len(buf), pos + 11)):
        n |= (buf[at] & 0x7F) << shift
        shift += 7
        if not buf[at] & 0x80:
            return (at + 1, at + 1 + n) if at + 1 + n <= len(buf) else None
    return None


def last_of_frames(sock, count):
    """Reads `count` whole frames off the socket (only counted: there are many) and returns
    the payload of the last."""
    buf, pos, got, last = bytearray(), 0, 0, b""
    while got < count:
        chunk = sock.recv(1 << 20)
        assert chunk, "the program closed the link"
        buf += chunk
        while got < count and (frame := frame_at(buf, pos)) is not None:
            last, pos, got = bytes(buf[frame[0]:frame[1]]), frame[1], got + 1
        del buf[:pos]
        pos = 0
    return last


def test_a_peer_that_floods_calls_without_reading_is_held_by_the_socket(start):
    # Before any volume the program answers calls as they come. Device reports fill its queue
    # of replies, past which it takes no new call; calls then wait in the link up to a bound,
    # past which it reads no more of them and the socket holds the peer.
    p = start(backend="cpu", display="")
    p.connect()
    before = resident_bytes(p.proc.pid)
    call = call_frame(6)
    calls = call * 20000
    limit = 64 << 20  # a program without the bound swallows all of it
    p.sock.setblocking(False)
    sent = 0
    while sent < limit and select.select([], [p.sock], [], 2.0)[1]:
        try:
            sent += p.sock.send(calls[sent % len(calls):])
        except BlockingIOError:
            pass
    assert sent < limit, "the program read the whole flood"
    grown = resident_bytes(p.proc.pid) - before
    assert grown < 32 << 20, f"the program grew by {grown / 1e6:.0f} MB"
    # The peer reads now: every call is answered, the one it was sending too once complete.
    p.sock.settimeout(30)
    whole, part = divmod(sent, len(call))
    report = binary_deserialize(last_of_frames(p.sock, whole))
    assert report[0][0][0] == "DeviceName"
    if part:
        p.send(call[part:])
        assert p.recv()[0][0] == report[0][0]
    assert p.ask(5, 0.5, 0.5, 0.5) == 1
