"""Writes the seed corpus of the link reader fuzzer: byte streams (after the preamble) of
valid frames written by wolframclient and of broken ones. Run it from the repository root
with the project's virtual environment to regenerate tests/fuzz/corpus."""
import pathlib
import sys

import numpy as np
from wolframclient.language import wl
from wolframclient.language.array import PackedArray
from wolframclient.serializers import export

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from frames import doc_frame as frame, message_frame, varint  # noqa: E402



def wxf(v, **kw):
    return export(v, target_format="wxf", **kw)


seeds = {
    "call_volume": frame(wxf(wl.CallPacket(0, [np.arange(24, dtype=np.uint8).reshape(2, 3, 4)]))),
    "call_tf_lists": frame(wxf(wl.CallPacket(1, [[[0.0, 0.1, 0.2, 1.0], [1, 1, 1, 1]]]))),
    "call_box_packed": frame(wxf(wl.CallPacket(2, [PackedArray([-0.5, 0.5, -1, 1, -1, 1], shape=(3, 2), type="Real64")]))),
    "call_background": frame(wxf(wl.CallPacket(5, [0.1, 0.2, 0.3]))),
    "call_then_abort": frame(wxf(wl.CallPacket(6, []))) + message_frame(3),
    "mixed_rows": frame(b"8:f\x02s\x04List\xc1\x02\x01\x02\x01\x00\x00\x00\x02\x00\x00\x00f\x02s\x04ListC\x03I\x03300"),
    "scalars": frame(wxf(wl.F(1, -300, 2**40, 2**80, 1.5, "h\u00e9", wl.Global.x, b"\x00\x01", {"a": [1, 2]}))),
    "big_real": frame(b"8:R\x0b2.5`10.*^-3"),
    "compressed": frame(wxf([list(range(50)), "x" * 100], compress=True)),
    "resume": frame(wxf(wl.ResumePacket(wl.LinkObject("n", 1, 2)))) + frame(wxf(wl.SuspendPacket())),
    "complex_and_unsigned": frame(wxf(wl.L(np.array([1 + 2j]), np.array([2**64 - 1], dtype=np.uint64)))),
    "delayed_rule": frame(b"8:A\x02-S\x01aC\x01:s\x01bs\x01c"),
    "ragged": frame(b"8:f\x02s\x04Listf\x01s\x04ListC\x01f\x02s\x04ListC\x01C\x02"),
    "truncated": b"E\x10" + b"8:f\x02s\x04List",
    "bad_frame_byte": b"Q\x00",
    "bad_message": b"M\x03abc",
    "deep": frame(b"8:" + b"f\x01s\x04List" * 300 + b"C\x00"),
    "dims_overflow": frame(b"8:\xc2\x10\x03" + varint(2**33) * 2 + b"\x00"),
    "bad_utf8": frame(b"8:S\x02\xc0\x80"),
}

out = pathlib.Path(__file__).parent / "corpus"
out.mkdir(exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
