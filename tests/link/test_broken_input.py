"""A peer whose input breaks the link (a frame above -linkmaxframe) after good calls: the
calls that came before the bad frame are answered, and the peer can read every answer before
the link ends, also over TCP, where closing a socket with bytes unread resets it."""
import os
import subprocess
import threading
import time

from wolframclient.language import wl

from frames import PREAMBLE, FrameReader, dial, free_port, varint
from .raw_peer import FAILED, binary_deserialize, build_dir, call_frame, expression_frame

LIMIT = 100000
HANDSHAKE = 15 + 18  # the headless program installs the extended functions too


def test_calls_before_an_oversized_frame_are_answered_then_the_link_ends():
    env = dict(os.environ, CIRROVEX_BACKEND="cpu")
    env.pop("CIRROVEX_LINK_SECRET", None)
    port = free_port()
    proc = subprocess.Popen([str(build_dir() / "cirrovex"), "--headless", "-linkmode", "listen",
                             "-linkprotocol", "TCPIP", "-linkname", str(port), "-linkmaxframe",
                             str(LIMIT)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    sock = dial(port, proc)
    try:
        calls = [call_frame(5, 0.25, 0.5, 0.75), call_frame(5, 0.5, 0.5),  # the second: $Failed
                 expression_frame(wl.CallPacket(1, [[[0.0, 0.0, 0.0, x / 6000.0]
                                                     for x in range(2000)]]))]
        assert len(calls[2]) < LIMIT
        oversized = b"E" + varint(LIMIT + 1) + b"8:" + bytes(LIMIT - 1)

        def send():  # everything at once, before reading a byte (the program stops reading)
            try:
                sock.sendall(PREAMBLE + b"".join(calls) + oversized)
            except OSError:
                pass

        sender = threading.Thread(target=send)
        sender.start()
        # By now the program has answered and ended its link: the answers wait in our socket.
        assert proc.wait(timeout=30) == 1
        sock.settimeout(30)
        reader = FrameReader(sock)
        assert reader.recv_exact(8) == PREAMBLE
        for _ in range(HANDSHAKE):
            reader.recv_frame()
        answers = [binary_deserialize(reader.recv_frame()[1]) for _ in calls]
        assert answers == [1, FAILED, 1]
        assert sock.recv(1) == b""  # then the end of the link
        sender.join(timeout=30)
        lines = proc.stderr.read().decode().splitlines()
        assert len(lines) == 1 and f"above this link's limit of {LIMIT} bytes" in lines[0], lines
    finally:
        sock.close()
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stderr.close()
