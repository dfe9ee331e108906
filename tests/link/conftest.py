"""Fixtures for the link interoperability tests: cirrovex-linkecho (our library) on one
side, a plain socket speaking the frame protocol with wolframclient's WXF on the other."""
import os
import pathlib
import socket
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("CIRROVEX_BUILD", ROOT / "build"))
PREAMBLE = b"CVXLINK\x01"


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


class Peer:
    """The kernel's end of a link: frames over a connected socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.sock.settimeout(20)

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_doc(self, doc):
        self.sock.sendall(b"E" + varint(len(doc)) + doc)

    def send_message(self, code, arg=0):
        self.sock.sendall(b"M\x08" + struct.pack("<ii", code, arg))

    def recv_exact(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("link closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def recv_frame(self):
        kind = self.recv_exact(1)
        n = shift = 0
        while True:
            b = self.recv_exact(1)[0]
            n |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        return kind, self.recv_exact(n)

    def handshake(self):
        self.send_raw(PREAMBLE)
        assert self.recv_exact(8) == PREAMBLE


def program(name):
    path = BUILD / name
    if not path.exists():
        pytest.skip(f"{path} not built")
    return str(path)


def start_over_socketpair(name, *extra):
    ours, theirs = socket.socketpair()
    proc = subprocess.Popen(
        [program(name), "-linkprotocol", "Pipes", "-linkname", str(theirs.fileno()), *extra],
        pass_fds=[theirs.fileno()], stderr=subprocess.PIPE)
    theirs.close()
    peer = Peer(ours)
    peer.handshake()
    return proc, peer


@pytest.fixture
def echo():
    proc, peer = start_over_socketpair("cirrovex-linkecho")
    yield peer, proc
    peer.sock.close()
    try:
        proc.wait(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.stderr.close()
