"""The proof of the link secret on TCPIP, between our C++ library (cirrovex-linkecho) and the
Python client's implementation, in both roles: the same secret talks, another is refused."""
import os
import socket
import subprocess

import pytest
from wolframclient.serializers import export

from cirrovex.link_auth import LinkAuthError, authenticate
from conftest import Peer, program
from frames import dial, free_port

SECRET = "an interop secret, long enough"


def start_echo(secret, echo_listens):
    """cirrovex-linkecho with `secret` in its environment, and our connected peer."""
    env = dict(os.environ, CIRROVEX_LINK_SECRET=secret)
    run = dict(env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if echo_listens:
        port = free_port()
        proc = subprocess.Popen([program("cirrovex-linkecho"), "-linkmode", "listen", "-linkname",
                                 str(port), "-linktimeout", "5"], **run)
        sock = dial(port, proc)
    else:
        server = socket.create_server(("127.0.0.1", 0))
        proc = subprocess.Popen([program("cirrovex-linkecho"), "-linkname",
                                 f"{server.getsockname()[1]}@127.0.0.1", "-linktimeout", "5"], **run)
        server.settimeout(20)
        sock, _ = server.accept()
        server.close()
    peer = Peer(sock)
    peer.handshake()
    return proc, peer


@pytest.mark.parametrize("echo_listens", [False, True], ids=["echo dials", "echo listens"])
def test_the_same_secret_talks_in_both_roles(echo_listens):
    proc, peer = start_echo(SECRET, echo_listens)
    authenticate(peer.send_raw, peer.recv_exact, SECRET,
                 role=b"connect" if echo_listens else b"listen")
    doc = export([1, "two", 3.0], target_format="wxf")
    peer.send_doc(doc)
    assert peer.recv_frame() == (b"E", doc)
    peer.sock.close()
    assert proc.wait(timeout=20) == 0
    proc.stderr.close()


@pytest.mark.parametrize("echo_listens", [False, True], ids=["echo dials", "echo listens"])
def test_another_secret_is_refused_on_both_sides(echo_listens):
    proc, peer = start_echo(SECRET, echo_listens)
    with pytest.raises(LinkAuthError):
        authenticate(peer.send_raw, peer.recv_exact, "another secret, as long as the first",
                     role=b"connect" if echo_listens else b"listen")
    assert proc.wait(timeout=20) == 1
    lines = proc.stderr.read().decode().splitlines()
    proc.stderr.close()
    assert len(lines) == 1 and "could not prove the link secret" in lines[0], lines
    peer.sock.close()
