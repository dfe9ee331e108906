"""Fixtures for the link interoperability tests: cirrovex-linkecho (our library) on one
side, a plain socket speaking the frame protocol with wolframclient's WXF on the other."""
import os
import pathlib
import socket
import subprocess

import pytest

from frames import PREAMBLE, FrameReader, doc_frame, message_frame

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("CIRROVEX_BUILD", ROOT / "build"))
class Peer(FrameReader):
    """The kernel's end of a link: frames over a connected socket."""

    def __init__(self, sock):
        super().__init__(sock)
        self.sock.settimeout(20)

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_doc(self, doc):
        self.sock.sendall(doc_frame(doc))

    def send_message(self, code, arg=0):
        self.sock.sendall(message_frame(code, arg))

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
