"""Writes the seed corpora of the fuzzers into tests/fuzz/corpus/TARGET: for the link reader,
byte streams (after the preamble) of valid frames written by wolframclient and of broken
ones; for the file readers, small .npy, NIfTI and transfer-function files, valid and
broken. Run it with the project's virtual environment to regenerate the seeds (inputs the
fuzzers found, named by their hash, are kept)."""
import gzip
import io
import pathlib
import struct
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



def npy(array, version=None):
    f = io.BytesIO()
    if version is None:
        np.save(f, array)
    else:
        np.lib.format.write_array(f, array, version=version)
    return f.getvalue()


def npy_text(header, data=b""):
    header = header.encode() if isinstance(header, str) else header
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header + data


ramp = (np.arange(2 * 3 * 4) * 7 % 256).astype(np.uint8).reshape(2, 3, 4)
npy_seeds = {
    "volume_v1": npy(ramp),
    "volume_v2": npy(ramp, (2, 0)),
    "volume_v3": npy(ramp, (3, 0)),
    "volume_int16": npy(ramp.astype(np.int16) * 100 - 1000),
    "volume_float64": npy(np.array([[[np.nan, np.inf], [-1e308, 1e308]]])),
    "volume_bool": npy(ramp > 100),
    "volume_fortran": npy(np.asfortranarray(ramp)),
    "volume_bigendian": npy(ramp.astype(">i2")),
    "tf_float32": npy(np.array([[0, 0, 0, 0], [1, 0.5, 0.25, 1]], np.float32)),
    "tf_float64": npy(np.array([[0, 0, 0, 0], [1, 1, 1, 1]], np.float64)),
    "python2_shape": npy_text("{'descr': '|u1', 'fortran_order': False, 'shape': (2L, 1L, 1L), }\n",
                              b"\x01\x02"),
    "reordered": npy_text('{"shape": (1,1,1), "descr": "|u1", "fortran_order": False}', b"\x07"),
    "huge_shape": npy_text("{'descr': '|u1', 'fortran_order': False, 'shape': (99999, 99999, 99999)}"),
    "nul_descr": npy_text(b"{'descr': '|u\x00', 'fortran_order': False, 'shape': (1,1,1)}"),
    "long_header": b"\x93NUMPY\x02\x00" + struct.pack("<I", 2**31) + b"{",
}


def nifti1(dims=(2, 3, 4), datatype=2, bitpix=8, pixdim=(1, 1, 1), slope=0.0, inter=0.0,
           data=None, endian="<", extension=b"", magic=b"n+1\0", ndim=3):
    offset = 352 + len(extension)
    h = bytearray(348)
    struct.pack_into(endian + "i", h, 0, 348)
    struct.pack_into(endian + "8h", h, 40, ndim, *dims, *([1] * (7 - len(dims))))
    struct.pack_into(endian + "hh", h, 70, datatype, bitpix)
    struct.pack_into(endian + "4f", h, 76, 1, *pixdim)
    struct.pack_into(endian + "3f", h, 108, offset, slope, inter)
    h[344:348] = magic
    ext = (b"\x01\x00\x00\x00" + extension) if extension else b"\x00\x00\x00\x00"
    count = int(np.prod(dims)) * bitpix // 8
    return bytes(h) + ext + (data if data is not None else bytes(range(256)) * (count // 256) +
                             bytes(range(count % 256)))


def nifti2(dims=(2, 3, 4)):
    h = bytearray(540)
    struct.pack_into("<i8shh", h, 0, 540, b"n+2\0\r\n\x1a\n", 2, 8)
    struct.pack_into("<8q", h, 16, 3, *dims, 1, 1, 1, 1)
    struct.pack_into("<8d", h, 104, 1, 0.5, 1, 2, 1, 1, 1, 1)
    struct.pack_into("<q", h, 168, 544)
    return bytes(h) + bytes(4) + bytes(int(np.prod(dims)))


comment = struct.pack("<ii", 24, 6) + b"a comment here.\0"
nifti_seeds = {
    "uint8": nifti1(),
    "uint8_bigendian": nifti1(endian=">"),
    "int16_scaled": nifti1(datatype=4, bitpix=16, slope=2, inter=-1000, pixdim=(0.96, 0.96, 1.5)),
    "uint16": nifti1(datatype=512, bitpix=16),
    "float32": nifti1(datatype=16, bitpix=32,
                      data=np.array([0.5, np.nan, -np.inf] + [1.0] * 21, "<f4").tobytes()),
    "float64": nifti1(datatype=64, bitpix=64),
    "int64": nifti1(datatype=1024, bitpix=64),
    "rgb": nifti1(datatype=128, bitpix=24),
    "rank4": nifti1(dims=(2, 3, 4, 2), ndim=4),
    "extension": nifti1(extension=comment),
    "analyze_magic": nifti1(magic=b"xyz\0"),
    "huge_dims": nifti1(dims=(32767, 32767, 32767), data=b"\0" * 64),
    "nifti2": nifti2(),
    "gzip": gzip.compress(nifti1(datatype=4, bitpix=16), mtime=0),
    "gzip_huge_dims": gzip.compress(nifti1(dims=(2048, 2048, 2048), data=b"\0" * 4096), mtime=0),
}

text_seeds = {
    "ramp": b"# r g b a\n0 0 0 0\n0.5 0.25 1 1.25e-1\n1 1 1 1\n",
    "crlf_tabs": b"  0\t0 0 0\r\n\n   # indented\n-1 2 -3e0 4",
    "bad_count": b"1 2 3\n",
    "bad_number": b"1 2 3 nan\n1 2 3 1e40\n",
    "nul": b"1 2\x003 4\n",
}

root = pathlib.Path(__file__).parent / "corpus"
for target, corpus in [("link_reader", seeds), ("npy_header", npy_seeds),
                       ("nifti_header", nifti_seeds), ("transfer_text", text_seeds)]:
    out = root / target
    out.mkdir(parents=True, exist_ok=True)
    for name, data in corpus.items():
        (out / name).write_bytes(data)
