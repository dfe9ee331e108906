"""The link's framing, written from the wire format alone, for test peers
that must not use our own link library: the preamble, varints, expression
and message frames, a reader of whole frames off a socket, and dialling a
program that listens on a loopback port."""
import socket
import struct
import time

PREAMBLE = b"CVXLINK\x01"


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def doc_frame(doc):
    """An expression frame around a WXF document."""
    return b"E" + varint(len(doc)) + doc


def message_frame(code, arg=0):
    return b"M\x08" + struct.pack("<ii", code, arg)


class FrameReader:
    """Whole frames off a connected socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def recv_exact(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("the link was closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def recv_frame(self):
        """(frame byte, payload)."""
        kind = self.recv_exact(1)
        n = shift = 0
        while True:
            b = self.recv_exact(1)[0]
            n |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        return kind, self.recv_exact(n)


def free_port():
    """A loopback port nobody listens on (for a program told to listen there)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dial(port, proc, timeout=20):
    """A connection to the loopback `port` once the process `proc` listens on it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            assert time.monotonic() < deadline and proc.poll() is None, "nobody listens"
            time.sleep(0.05)
