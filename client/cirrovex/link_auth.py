"""Proof of the link secret on a TCPIP link.

A TCPIP port on the loopback address is open to every local user, so the
side that launches the program makes a fresh secret and hands it to the
child in the environment variable CIRROVEX_LINK_SECRET only (never on a
command line, never on the wire). After both preambles each side sends a
fresh 32-byte nonce, then its proof: HMAC-SHA256(secret, "CVXLINK-AUTH-1" ||
its role || 0 || the peer's nonce || its own nonce), role b"listen" or
b"connect". The role stops a reflected proof, the nonces a replayed one.
"""
from __future__ import annotations

import hashlib
import hmac
import secrets
from typing import Callable

from .errors import ProtocolError

VARIABLE = "CIRROVEX_LINK_SECRET"
CONTEXT = b"CVXLINK-AUTH-1"
NONCE_BYTES = 32


class LinkAuthError(ProtocolError):
    """The peer on the link could not prove the link secret: it is not the
    program that was launched. Nothing but the proof exchange was sent to it."""


def new_secret() -> str:
    return secrets.token_hex(32)


def proof(secret: str, role: bytes, first: bytes, second: bytes) -> bytes:
    message = CONTEXT + role + b"\0" + first + second
    return hmac.new(secret.encode("utf-8"), message, hashlib.sha256).digest()


def authenticate(send: Callable[[bytes], None], read_exact: Callable[[int], bytes], secret: str,
                 role: bytes = b"listen") -> None:
    """Runs the exchange that follows the preambles, as `role`. `send(bytes)`
    writes to the peer and `read_exact(n)` reads n bytes from it; raises
    LinkAuthError unless the peer proves it knows `secret`."""
    peer_role = b"connect" if role == b"listen" else b"listen"
    own = secrets.token_bytes(NONCE_BYTES)
    send(own)
    peer = read_exact(NONCE_BYTES)
    send(proof(secret, role, peer, own))
    received = read_exact(NONCE_BYTES)
    if not hmac.compare_digest(received, proof(secret, peer_role, own, peer)):
        raise LinkAuthError(f"the peer on the link could not prove the link secret ({VARIABLE}):"
                            " it is not the program that was launched")
