"""The frames of a Cirrovex link, from the driving side.

After the 8-byte preamble each direction is a stream of frames: 'E', a
varint length and one WXF document, or 'M', 0x08 and a message code and
argument as little-endian int32.
"""
from __future__ import annotations

import select
import socket
import struct
import time
from typing import Any, Callable, List, Optional, Tuple

from . import wxf
from .errors import LinkClosed, ProtocolError

PREAMBLE = b"CVXLINK\x01"
EXPRESSION = b"E"
MESSAGE = b"M"

TERMINATE = 1
INTERRUPT = 2
ABORT = 3


def expression_frame(document: bytes) -> bytes:
    return EXPRESSION + wxf.varint(len(document)) + document


def message_frame(code: int, arg: int = 0) -> bytes:
    return MESSAGE + b"\x08" + struct.pack("<ii", code, arg)


class Stream:
    """Buffered frame reader over a connected socket.

    `deadline` is an absolute time.monotonic() value or None (wait for ever);
    `alive` is called while waiting and may raise to report a dead peer.
    """

    def __init__(self, sock: socket.socket, alive: Callable[[], None] = lambda: None) -> None:
        self.sock = sock
        self.alive = alive
        self.buf = bytearray()
        self.messages: List[Tuple[int, int]] = []

    def _fill(self, deadline: Optional[float]) -> None:
        while True:
            wait = 0.5
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no answer from the program in time")
                wait = min(wait, left)
            # Wait with select, not a socket timeout: a timeout would stay on
            # the socket and cut short a large send that follows.
            try:
                ready, _, _ = select.select([self.sock], [], [], wait)
                if not ready:
                    self.alive()
                    continue
                chunk = self.sock.recv(1 << 20)
            except ConnectionError as e:
                raise LinkClosed(f"the link failed: {e}") from None
            if not chunk:
                raise LinkClosed("the program closed the link")
            self.buf += chunk
            return

    def read_exact(self, n: int, deadline: Optional[float]) -> bytes:
        while len(self.buf) < n:
            self._fill(deadline)
        out = bytes(self.buf[:n])
        del self.buf[:n]
        return out

    def _whole_frame(self) -> Optional[Tuple[bytes, bytearray]]:
        """(kind, payload) of the frame at the buffer's start once all of it
        has arrived, taken off the buffer; else None and the buffer as it was,
        so that a timeout leaves the stream in step."""
        if not self.buf:
            return None
        n = shift = 0
        for i in range(1, 11):
            if i >= len(self.buf):
                return None
            b = self.buf[i]
            n |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        else:
            raise ProtocolError("frame length longer than 10 bytes")
        if len(self.buf) < i + 1 + n:
            return None
        # A bytearray, so that arrays decoded from it are writable.
        kind, payload = bytes(self.buf[:1]), self.buf[i + 1:i + 1 + n]
        del self.buf[:i + 1 + n]
        return kind, payload

    def read_expression(self, deadline: Optional[float]) -> Any:
        """The next expression frame, decoded; message frames on the way are
        kept in `messages` as (code, arg)."""
        while True:
            frame = self._whole_frame()
            if frame is None:
                self._fill(deadline)
                continue
            kind, payload = frame
            if kind == MESSAGE and len(payload) == 8:
                self.messages.append(struct.unpack("<ii", payload))
            elif kind == EXPRESSION:
                try:
                    return wxf.decode(payload)
                except wxf.WXFError as e:
                    raise ProtocolError(f"undecodable expression from the program: {e}") from None
            else:
                raise ProtocolError(f"unknown frame {kind!r} of {len(payload)} bytes from the program")
