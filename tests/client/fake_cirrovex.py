#!/usr/bin/env python3
"""A stand-in for the cirrovex program, for client tests that need no window:
it opens the link from the same command line, installs the seven functions
(and with --extended or --headless the extended ones, with a state of their
own and plain frames of the background colour) and answers calls. It speaks
WXF through wolframclient, a codec independent of the client's own.

FAKE_MODE picks how it answers:

  (unset)  1 for every call that sets something, Abort[] when an
           abort/interrupt message came with the call, $Failed for bad
           extended arguments, a device list for CUDADeviceProperties[]
  failed   $Failed for every call
  garbage  a string for every call
  undecodable  for the first call a frame that is not WXF, then as unset
  die      on the first call: a line on stderr, exit status 7
  slow     as unset, each answer a second late
  mute     exits with status 3 and a line on stderr before the preamble
  old      ignores --extended and --headless (a program older than the client)
  impostor over TCPIP, skips the proof of the link secret (a stranger who
           dialled the client's port and speaks the frames)
  guesser  over TCPIP, runs the proof exchange with a secret of its own

FAKE_MODES=1 installs SubmitRenderMode and SubmitJitter as well.
FAKE_LOG names a file that receives each call's WXF document, one hex line each.
"""
import hashlib
import hmac
import math
import os
import select
import socket
import struct
import sys
import time

import numpy as np
from wolframclient.deserializers import binary_deserialize
from wolframclient.language import wl
from wolframclient.language.expression import WLSymbol
from wolframclient.serializers import export
from wolframclient.utils.packedarray import PackedArray

PATTERNS = [
    ("SubmitByteVolume[vol_?(ArrayQ[#,3,IntegerQ]&)]", "{ vol }"),
    ("SubmitTransferFunction[tf:{{_Real,_Real,_Real,_Real}..}]", "{ tf }"),
    ("SubmitClippingBox[cb:{{_Real,_Real},{_Real,_Real},{_Real,_Real}}]", "{ cb }"),
    ("SubmitViewMatrix[vm_?MatrixQ /; Dimensions[vm]==={4,4}]", "{ vm }"),
    ("SubmitVolumeMotion[mv:{x_Real,y_Real,z_Real,Rx_Real,Ry_Real,Rz_Real}]", "{ mv }"),
    ("SubmitBackground[RGBColor[r_Real,g_Real,b_Real]]", "{ r, g, b }"),
    ("CUDADeviceProperties[]", "{ }"),
]
EXTENDED = [
    ("SubmitRenderParameters[p:{_Real,_Real,_Real,_Real}]", "{ p }"),
    ("SubmitVoxelSpacing[s:{_Real,_Real,_Real}]", "{ s }"),
    ("SubmitView[v:{rx_Real,ry_Real,rz_Real,tx_Real,ty_Real,tz_Real}]", "{ v }"),
    ("ResetView[]", "{ }"),
    ("SubmitWindowSize[{w_Integer,h_Integer}]", "{ w, h }"),
    ("GetFrame[]", "{ }"),
    ("GetState[]", "{ }"),
]
MODES = [
    ("SubmitRenderMode[mode_String]", "{ mode }"),
    ("SubmitJitter[on:True|False]", "{ on }"),
]
DEVICE = [wl.Rule("DeviceName", "Fake device"), wl.Rule("TotalGlobalMemory", 2**33),
          wl.Rule("MaximalThreadDimensions",
                  np.array([1024, 1024, 64], np.int32).view(PackedArray))]
MODE = os.environ.get("FAKE_MODE", "")
HEADLESS = "--headless" in sys.argv and MODE != "old"
EXTENDED_ON = HEADLESS or ("--extended" in sys.argv and MODE != "old")
FAILED = WLSymbol("$Failed")


def option(name):
    return sys.argv[sys.argv.index(name) + 1]


def open_link():
    name = option("-linkname")
    protocol = option("-linkprotocol")
    if protocol == "Pipes":
        return socket.socket(fileno=int(name))
    if protocol == "TCPIP":
        port, host = name.split("@")
        return socket.create_connection((host, int(port)))
    s = socket.socket(socket.AF_UNIX)
    s.connect(name)
    return s


class Link:
    def __init__(self, sock):
        self.sock, self.buf, self.aborted, self.done = sock, b"", False, False

    def take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                # The link ended: 0 after a terminate message when serving
                # headless, as the program does; 1 otherwise.
                sys.exit(0 if HEADLESS and self.done else 1)
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def frame(self):
        kind, n, shift = self.take(1), 0, 0
        while True:
            b = self.take(1)[0]
            n, shift = n | (b & 0x7F) << shift, shift + 7
            if not b & 0x80:
                return kind, self.take(n)

    def put(self, expr):
        doc = export(expr, target_format="wxf")
        n, length = len(doc), b""
        while n >= 0x80:
            length, n = length + bytes([n & 0x7F | 0x80]), n >> 7
        self.sock.sendall(b"E" + length + bytes([n]) + doc)

    def message(self, payload):
        code, _ = struct.unpack("<ii", payload)
        if code in (1, 2, 3):
            self.aborted = True
        if code == 1:
            self.done = True
            if not HEADLESS:
                sys.exit(0)


def f32(values):
    return [float(np.float32(v)) for v in values]


class State:
    """The extended state, kept as the program keeps it (float32 reals)."""

    def __init__(self):
        self.parameters = f32([0.05, 1, 0, 1])
        self.rotation, self.translation = [0.0] * 3, [0.0, 0.0, -4.0]
        self.spacing, self.dims, self.background = [1.0] * 3, None, [1.0, 1.0, 1.0]
        self.size, self.mode, self.jitter = [512, 512], "Composite", False

    def rules(self):
        names = ["Density", "Brightness", "TransferOffset", "TransferScale"]
        dims = [] if self.dims is None else np.array(self.dims, np.int32).view(PackedArray)
        return [wl.Rule(n, v) for n, v in zip(names, self.parameters)] + [
            wl.Rule("ViewRotation", self.rotation), wl.Rule("ViewTranslation", self.translation),
            wl.Rule("VoxelSpacing", self.spacing), wl.Rule("VolumeDimensions", dims),
            wl.Rule("Background", self.background), wl.Rule("WindowSize", self.size),
            wl.Rule("LinearFiltering", True), wl.Rule("RenderMode", self.mode),
            wl.Rule("Jitter", self.jitter)]

    def picture(self):
        w, h = self.size
        out = np.empty((h, w, 4), np.uint8)
        out[..., :3] = [int(c * 255) for c in self.background]
        out[..., 3] = 255
        out[0, 0] = [1, 2, 3, 4]          # marks the top left corner
        return out


def reals(value, n, positive=False):
    v = np.asarray(value, dtype=object).ravel() if isinstance(value, (list, tuple, np.ndarray)) else None
    if v is None or len(v) != n or not all(isinstance(x, (int, float, np.floating)) for x in v):
        return None
    v = f32(v)
    if not all(math.isfinite(x) and (x > 0 or not positive) for x in v):
        return None
    return v


def extended(state, name, args):
    """The answer to an extended call: 1, an expression, or $Failed."""
    arg = args[0] if args else None
    if name == "SubmitRenderParameters" and (v := reals(arg, 4)):
        state.parameters = v
    elif name == "SubmitVoxelSpacing" and (v := reals(arg, 3, positive=True)):
        state.spacing = v
    elif name == "SubmitView" and (v := reals(arg, 6)):
        state.rotation, state.translation = v[:3], v[3:]
    elif name == "ResetView":
        state.rotation, state.translation = [0.0] * 3, [0.0, 0.0, -4.0]
    elif (name == "SubmitWindowSize" and len(args) == 2
          and all(isinstance(x, int) and 1 <= x <= 8192 for x in args)):
        state.size = list(args)
    elif name == "GetFrame":
        return state.picture()
    elif name == "GetState":
        return state.rules()
    elif name == "SubmitRenderMode" and arg in ("Composite", "MaximumIntensity", "Shaded"):
        state.mode = arg
    elif name == "SubmitJitter" and isinstance(arg, bool):
        state.jitter = arg
    else:
        return FAILED
    return 1


def prove_secret(link):
    """The connecting side's half of the proof of CIRROVEX_LINK_SECRET, from
    the wire format: nonces both ways, then HMAC-SHA256 proofs both ways."""
    secret = os.environ["CIRROVEX_LINK_SECRET"].encode()
    if MODE == "guesser":
        secret = b"a guess of 64 hexadecimal digits, or of any other kind"

    def proof(role, first, second):
        return hmac.new(secret, b"CVXLINK-AUTH-1" + role + b"\0" + first + second,
                        hashlib.sha256).digest()
    own = os.urandom(32)
    link.sock.sendall(own)
    peer = link.take(32)
    link.sock.sendall(proof(b"connect", peer, own))
    if link.take(32) != proof(b"listen", own, peer):
        sys.stderr.write("fake cirrovex: the peer could not prove the link secret\n")
        sys.exit(4)


def main():
    if MODE == "mute":
        sys.stderr.write("fake cirrovex: no link for you\n")
        sys.exit(3)
    table = PATTERNS + (EXTENDED if EXTENDED_ON else []) + (
        MODES if EXTENDED_ON and os.environ.get("FAKE_MODES") else [])
    names = [pattern.split("[")[0] for pattern, _ in table]
    link = Link(open_link())
    link.sock.sendall(b"CVXLINK\x01")
    assert link.take(8) == b"CVXLINK\x01"
    if option("-linkprotocol") == "TCPIP" and MODE != "impostor":
        prove_secret(link)
    for k, ((pattern, args), name) in enumerate(zip(table, names)):
        link.put(wl.DefineExternal(pattern, args, k))
        link.put(f'{name}::usage = "{name} does fake things."')
    link.put(wl.End)
    log = open(os.environ["FAKE_LOG"], "a") if os.environ.get("FAKE_LOG") else None
    state = State()
    sent_undecodable = False
    while True:
        kind, payload = link.frame()
        if kind == b"M":
            link.message(payload)
            continue
        if log:
            log.write(payload.hex() + "\n")
            log.flush()
        # A message sent right behind the call belongs to it.
        if select.select([link.sock], [], [], 0.2)[0]:
            link.buf += link.sock.recv(1 << 20)
        while link.buf[:1] == b"M" and len(link.buf) >= 10:
            link.message(link.frame()[1])
        call = binary_deserialize(payload)
        index, args = call.args
        if MODE == "slow":
            time.sleep(1)
        if MODE == "die":
            sys.stderr.write("fake cirrovex: out of cheese\n")
            sys.exit(7)
        if MODE == "failed":
            link.put(FAILED)
        elif MODE == "garbage":
            link.put("garbage")
        elif MODE == "undecodable" and not sent_undecodable:
            link.sock.sendall(b"E\x03" + b"8:Z")
            sent_undecodable = True
        elif names[index] == "CUDADeviceProperties":
            link.put([DEVICE])
        elif index >= len(PATTERNS):
            answer = extended(state, names[index], args)
            link.put(wl.Abort() if link.aborted and isinstance(answer, int) else answer)
        else:
            if names[index] == "SubmitBackground":
                state.background = f32(args)
            elif names[index] == "SubmitByteVolume":
                state.dims = list(np.shape(args[0]))
            link.put(wl.Abort() if link.aborted else 1)
        link.aborted = False


main()
