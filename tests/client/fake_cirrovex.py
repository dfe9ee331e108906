#!/usr/bin/env python3
"""A stand-in for the cirrovex program, for client tests that need no window:
it opens the link from the same command line, installs seven functions and
answers calls. FAKE_MODE picks how it answers:

  (unset)  1 for every call, Abort[] when an abort/interrupt message came
           with the call, a device list for CUDADeviceProperties[]
  failed   $Failed for every call
  garbage  a string for every call
  die      on the first call: a line on stderr, exit status 7
  slow     as unset, each answer a second late
  mute     exits with status 3 and a line on stderr before the preamble

FAKE_LOG names a file that receives each call's WXF document, one hex line each.
"""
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
DEVICE = [wl.Rule("DeviceName", "Fake device"), wl.Rule("TotalGlobalMemory", 2**33),
          wl.Rule("MaximalThreadDimensions",
                  np.array([1024, 1024, 64], np.int32).view(PackedArray))]
MODE = os.environ.get("FAKE_MODE", "")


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
        self.sock, self.buf, self.aborted = sock, b"", False

    def take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                sys.exit(1)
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
            sys.exit(0)


def main():
    if MODE == "mute":
        sys.stderr.write("fake cirrovex: no link for you\n")
        sys.exit(3)
    link = Link(open_link())
    link.sock.sendall(b"CVXLINK\x01")
    assert link.take(8) == b"CVXLINK\x01"
    for k, (pattern, args) in enumerate(PATTERNS):
        link.put(wl.DefineExternal(pattern, args, k))
        name = pattern.split("[")[0]
        link.put(f'{name}::usage = "{name} does fake things."')
    link.put(wl.End)
    log = open(os.environ["FAKE_LOG"], "a") if os.environ.get("FAKE_LOG") else None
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
        if MODE == "slow":
            time.sleep(1)
        if MODE == "die":
            sys.stderr.write("fake cirrovex: out of cheese\n")
            sys.exit(7)
        if MODE == "failed":
            link.put(WLSymbol("$Failed"))
        elif MODE == "garbage":
            link.put("garbage")
        elif call.args[0] == 6:
            link.put([DEVICE])
        else:
            link.put(wl.Abort() if link.aborted else 1)
        link.aborted = False


main()
