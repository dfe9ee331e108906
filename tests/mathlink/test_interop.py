"""Our link library against an implementation we did not write: wolframclient's WXF.

Documents wolframclient writes go through cirrovex-linkecho and must come back as the same
values; what our put calls write must decode in wolframclient to what was meant."""
import decimal
import os
import socket
import stat
import subprocess
import time

import numpy as np
import pytest
from wolframclient.deserializers import binary_deserialize
from wolframclient.language import wl
from wolframclient.language.array import PackedArray
from wolframclient.serializers import export

from conftest import Peer, program, start_over_socketpair


def wxf(value, **kw):
    return export(value, target_format="wxf", **kw)


def echo_doc(peer, doc):
    peer.send_doc(doc)
    kind, payload = peer.recv_frame()
    assert kind == b"E"
    return payload


# Every token kind: integers of every width and beyond 64 bits, reals, big reals, UTF-8
# strings, symbols with contexts, binary strings, nested functions, associations.
VALUES = [
    0, 127, -128, 128, -32768, 32768, 2**31 - 1, -2**31, 2**31, 2**62, -2**63, 2**63, -2**100,
    0.0, -1.5, 1e300, 5e-324,
    decimal.Decimal("3.14159265358979323846264338327950288"),
    "", "plain", "h\u00e9llo w\u00f6rld", "\u65e5\u672c\u8a9e", "emoji \U0001F642",
    wl.x, wl.Global.x, wl.System.Pi,
    b"\x00\xff binary",
    wl.f(wl.g(1, "a"), [1, 2.5, [wl.h()]]),
    {"a": 1, "b": [1, 2], 3: wl.x},
]


@pytest.mark.parametrize("value", VALUES, ids=lambda v: repr(v)[:30])
def test_every_token_kind_comes_back_byte_for_byte(echo, value):
    peer, _ = echo
    doc = wxf(value)
    reply = echo_doc(peer, doc)
    assert reply == doc
    assert binary_deserialize(reply) == binary_deserialize(doc)


@pytest.mark.parametrize("array", [
    np.arange(2 * 3 * 4, dtype=np.uint8).reshape(2, 3, 4),
    np.linspace(-1, 1, 12, dtype=np.float32).reshape(3, 4),
    np.array([[-(2**40), 5], [7, 2**40]], dtype=np.int64),
    np.array([0.1, -2.5e300]),
    np.array([1 + 2j, -3.5j]),
    np.array([[-1, 2]], dtype=np.int8),
    np.array([65535], dtype=np.uint16),
], ids=lambda a: f"{a.dtype}{a.shape}")
def test_arrays_keep_values_and_element_kind(echo, array):
    peer, _ = echo
    back = binary_deserialize(echo_doc(peer, wxf(array)))
    assert back.dtype == array.dtype and back.shape == array.shape
    assert np.array_equal(back, array)


def test_packed_arrays_and_delayed_rules(echo):
    peer, _ = echo
    for value in [PackedArray([1, 2, 3, 4], shape=(2, 2), type="Integer16"),
                  PackedArray([1.5, 2.0], type="Real64")]:
        doc = wxf(value)
        assert echo_doc(peer, doc) == doc
    # <|"k" :> x|>: wolframclient has no writer for it, so it is written by hand.
    doc = b"8:A\x01:S\x01ks\x01x"
    assert echo_doc(peer, doc) == doc
    assert binary_deserialize(doc) == binary_deserialize(echo_doc(peer, doc))


def test_compressed_documents_come_back_with_the_same_value(echo):
    peer, _ = echo
    value = wl.Big(list(range(1000)), "x" * 5000)
    reply = echo_doc(peer, wxf(value, compress=True))
    assert reply == wxf(value)


def test_integers_come_back_in_their_smallest_token(echo):
    peer, _ = echo
    reply = echo_doc(peer, b"8:f\x02s\x04ListL\x05\x00\x00\x00\x00\x00\x00\x00i\x2c\x01\x00\x00")
    assert reply == wxf([5, 300])


def test_messages_are_answered_in_order(echo):
    peer, _ = echo
    peer.send_doc(wxf(1))
    peer.send_message(3)
    peer.send_doc(wxf(2))
    peer.send_message(2, 7)
    replies = [binary_deserialize(peer.recv_frame()[1]) for _ in range(4)]
    assert replies == [1, wl.LinkMessage(3, 0), 2, wl.LinkMessage(2, 7)]


def test_a_large_byte_volume_round_trips(echo):
    peer, _ = echo
    vol = np.random.default_rng(1).integers(0, 256, size=(64, 128, 256), dtype=np.uint8)
    back = binary_deserialize(echo_doc(peer, wxf(vol)))
    assert np.array_equal(back, vol)


def test_closing_ends_the_echo_quietly(echo):
    peer, proc = echo
    peer.sock.close()
    assert proc.wait(timeout=20) == 0
    assert proc.stderr.read() == b""


@pytest.mark.parametrize("bad", [b"X", b"E\x04" + b"8:Z\x00", b"E\x03" + b"8:S", b"M\x02\x00\x00",
                                 b"E\x05" + b"8:S\x01\xff"])
def test_a_malformed_frame_breaks_the_link_with_one_line(echo, bad):
    peer, proc = echo
    peer.send_raw(bad)
    peer.sock.shutdown(socket.SHUT_WR)
    assert proc.wait(timeout=20) != 0
    lines = proc.stderr.read().decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("cirrovex link: "), lines


def test_what_our_writers_write_decodes_in_wolframclient():
    proc, peer = start_over_socketpair("tests/mathlink/link_sample_writer")
    try:
        kind, payload = peer.recv_frame()
    finally:
        peer.sock.close()
        proc.wait(timeout=20)
        proc.stderr.close()
    assert kind == b"E"
    got = binary_deserialize(payload)
    assert got.head == wl.Sample
    a = got.args
    assert a[:9] == (7, -300, 100000, -(2**62), 0.1, "caf\u00e9 \U0001F642", wl.Global.sym,
                     123456789012345678901234567890, a[8])
    assert a[8].dtype == np.int32 and list(a[8]) == [-1, 0, 2147483647]
    assert a[9].dtype == np.uint8 and a[9].shape == (1, 2, 3)
    assert a[9].ravel().tolist() == [0, 1, 2, 253, 254, 255]
    assert a[10].dtype == np.float32 and a[10].tolist() == [[0.5, -2.0], [np.float32(1e-3), 3.0]]
    assert a[11] == {"a": 1, "b": ()}
    assert a[12] == "splittext"
    assert a[13] == b"\x00\x01\x02"
    assert a[14] == wl.Rule("Key", True)
    assert a[15] == wl.Abort()


def test_tcpip_connect_to_a_listening_peer():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    port = srv.getsockname()[1]
    proc = subprocess.Popen([program("cirrovex-linkecho"), "-linkname", str(port)], stderr=subprocess.PIPE)
    try:
        srv.settimeout(20)
        conn, _ = srv.accept()
        peer = Peer(conn)
        peer.handshake()
        assert binary_deserialize(echo_doc(peer, wxf(wl.Hello("tcp")))) == wl.Hello("tcp")
        conn.close()
        assert proc.wait(timeout=20) == 0
    finally:
        srv.close()
        if proc.poll() is None:
            proc.kill()
        proc.stderr.close()


def test_local_listen_socket_is_private_and_echoes(tmp_path):
    path = tmp_path / "link.sock"
    proc = subprocess.Popen([program("cirrovex-linkecho"), "-linkmode", "listen", "-linkprotocol", "Local",
                             "-linkname", str(path)], stderr=subprocess.PIPE)
    try:
        deadline = time.time() + 20
        while not path.exists() and time.time() < deadline:
            time.sleep(0.02)
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
        conn = socket.socket(socket.AF_UNIX)
        conn.connect(str(path))
        peer = Peer(conn)
        peer.handshake()
        assert binary_deserialize(echo_doc(peer, wxf([1, "local"]))) == (1, "local")
        conn.close()
        assert proc.wait(timeout=20) == 0
        assert not path.exists()
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.stderr.close()


def test_opening_failure_is_reported():
    proc = subprocess.run([program("cirrovex-linkecho"), "-linkname", "1@no.such.host.invalid"],
                          capture_output=True, timeout=30)
    assert proc.returncode != 0
    assert b"not found" in proc.stderr
