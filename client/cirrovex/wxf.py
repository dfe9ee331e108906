"""WXF, the binary expression format of the link: the subset Cirrovex uses.

encode() writes what the client sends (calls with integers, reals, strings,
symbols, lists and arrays); decode() reads every token a WXF writer may use
for what the program answers, so that a reply in another form of the same
value (a big integer, a list where an array was expected) still reads.

Python forms: int, float, str, bytes (binary string), Symbol, Function,
list (List[...]), dict (an association), NumPy arrays (packed and numeric
arrays); True, False and None are the symbols True, False and Null.
Arrays go out as numeric arrays unless wrapped in Packed.
"""
from __future__ import annotations

import re
import struct
import zlib
from dataclasses import dataclass
from typing import Any, Dict

import numpy as np

from .expressions import Function, Symbol

HEADER = b"8:"
COMPRESSED_HEADER = b"8C:"
# Deeper nesting than any reply of the program: refused rather than
# exhausting Python's stack.
MAX_DEPTH = 256
MAX_RANK = 64

# Element types of packed (0xC1) and numeric (0xC2) arrays.
_ELEMENTS: Dict[int, str] = {
    0x00: "<i1", 0x01: "<i2", 0x02: "<i4", 0x03: "<i8",
    0x10: "<u1", 0x11: "<u2", 0x12: "<u4", 0x13: "<u8",
    0x22: "<f4", 0x23: "<f8", 0x33: "<c8", 0x34: "<c16",
}
_ELEMENT_CODES = {np.dtype(v): k for k, v in _ELEMENTS.items()}
_PACKED, _NUMERIC = 0xC1, 0xC2

_INTEGERS = ((b"C", "<b", 1 << 7), (b"j", "<h", 1 << 15), (b"i", "<i", 1 << 31),
             (b"L", "<q", 1 << 63))
# Python's own default bound on the digits int() converts.
_BIG_INTEGER_DIGITS = 4300

_CONSTANTS = {"True": True, "False": False, "Null": None}
_BIG_REAL = re.compile(r"\A([-+]?(?:\d+\.?\d*|\.\d+))(?:``?[-+\d.]*)?(?:\*\^([-+]?\d+))?\Z")


class WXFError(ValueError):
    """Bytes that are not one well-formed WXF expression, or a value that
    has no WXF form here."""


@dataclass(frozen=True)
class Packed:
    """An array to be sent as a packed array (signed integers, reals or
    complex numbers) instead of a numeric array."""

    array: np.ndarray


# -- writing ------------------------------------------------------------------


def varint(n: int) -> bytes:
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def _text(out: bytearray, token: bytes, text: str) -> None:
    data = text.encode("utf-8")
    out += token + varint(len(data)) + data


def _array(out: bytearray, kind: int, value: np.ndarray) -> None:
    a = np.asarray(value)
    code = _ELEMENT_CODES.get(a.dtype.newbyteorder("<"))
    if code is None or a.ndim == 0 or (kind == _PACKED and 0x10 <= code <= 0x13):
        what = "packed" if kind == _PACKED else "numeric"
        raise WXFError(f"no WXF {what} array of {a.ndim}-D {a.dtype} values")
    out += bytes([kind, code]) + varint(a.ndim) + b"".join(varint(d) for d in a.shape)
    out += np.ascontiguousarray(a, dtype=_ELEMENTS[code]).tobytes()


def _put(out: bytearray, x: Any) -> None:
    if x is None or isinstance(x, (bool, np.bool_)):
        _text(out, b"s", "Null" if x is None else str(bool(x)))
    elif isinstance(x, Symbol):
        _text(out, b"s", x.name)
    elif isinstance(x, Function):
        out += b"f" + varint(len(x.args))
        for e in (x.head, *x.args):
            _put(out, e)
    elif isinstance(x, (int, np.integer)):
        n = int(x)
        for token, fmt, bound in _INTEGERS:
            if -bound <= n < bound:
                out += token + struct.pack(fmt, n)
                return
        _text(out, b"I", str(n))
    elif isinstance(x, (float, np.floating)):
        out += b"r" + struct.pack("<d", float(x))
    elif isinstance(x, str):
        _text(out, b"S", x)
    elif isinstance(x, (bytes, bytearray)):
        out += b"B" + varint(len(x)) + bytes(x)
    elif isinstance(x, (list, tuple)):
        _put(out, Function(Symbol("List"), tuple(x)))
    elif isinstance(x, dict):
        out += b"A" + varint(len(x))
        for key, value in x.items():
            out += b"-"
            _put(out, key)
            _put(out, value)
    elif isinstance(x, Packed):
        _array(out, _PACKED, x.array)
    elif isinstance(x, np.ndarray):
        _array(out, _NUMERIC, x)
    else:
        raise WXFError(f"no WXF form for {type(x).__name__} {x!r}")


def encode(expr: Any) -> bytes:
    """One WXF document holding `expr`."""
    out = bytearray(HEADER)
    _put(out, expr)
    return bytes(out)


# -- reading ------------------------------------------------------------------


class _Reader:
    def __init__(self, data: bytes) -> None:
        self.data = data
        self.pos = 0

    def take(self, n: int) -> bytes:
        if n > len(self.data) - self.pos:
            raise WXFError("truncated WXF data")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varint(self) -> int:
        n = 0
        for shift in range(0, 70, 7):
            b = self.take(1)[0]
            n |= (b & 0x7F) << shift
            if not b & 0x80:
                return n
        raise WXFError("WXF length longer than 10 bytes")

    def text(self) -> str:
        try:
            return bytes(self.take(self.varint())).decode("utf-8")
        except UnicodeDecodeError:
            raise WXFError("invalid UTF-8 in a WXF string or symbol") from None

    def array(self) -> np.ndarray:
        code = self.take(1)[0]
        if code not in _ELEMENTS:
            raise WXFError(f"unknown WXF array element type 0x{code:02x}")
        rank = self.varint()
        if not 1 <= rank <= MAX_RANK:
            raise WXFError(f"WXF array of rank {rank}")
        dims = tuple(self.varint() for _ in range(rank))
        dtype = np.dtype(_ELEMENTS[code])
        count = 1
        for d in dims:
            count *= d
        # The sizes are checked against the bytes present before any allocation.
        if count * dtype.itemsize > len(self.data) - self.pos:
            raise WXFError(f"WXF array of dimensions {dims} is larger than its data")
        try:
            a = np.frombuffer(self.data, dtype, count, self.pos).reshape(dims)
        except ValueError:
            # An empty array whose other dimensions NumPy cannot hold.
            raise WXFError(f"WXF array of dimensions {dims} is too large") from None
        self.pos += count * dtype.itemsize
        return a.astype(dtype.newbyteorder("="), copy=False)

    def expression(self, depth: int = 0) -> Any:
        if depth > MAX_DEPTH:
            raise WXFError(f"WXF expression nested deeper than {MAX_DEPTH} levels")
        token = self.take(1)
        for t, fmt, _ in _INTEGERS:
            if token == t:
                return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]
        if token == b"r":
            return struct.unpack("<d", self.take(8))[0]
        if token == b"S":
            return self.text()
        if token == b"s":
            name = self.text()
            return _CONSTANTS.get(name.replace("System`", "", 1), Symbol(name))
        if token == b"B":
            return bytes(self.take(self.varint()))
        if token == b"I":
            text = self.text()
            if not re.fullmatch(r"[-+]?[0-9]+", text):
                raise WXFError(f"malformed WXF big integer {text!r}")
            # Our own bound, not the interpreter's (a program may lift that
            # one): converting a long digit string takes quadratic time.
            if len(text.lstrip("+-")) > _BIG_INTEGER_DIGITS:
                raise WXFError(f"WXF big integer of {len(text)} digits")
            return int(text)
        if token == b"R":
            return _big_real(self.text())
        if token == b"f":
            n = self.varint()
            head = self.expression(depth + 1)
            args = [self.expression(depth + 1) for _ in range(n)]
            # Heads are compared as symbols only: an array head has no truth value.
            if isinstance(head, Symbol) and head.name in ("List", "System`List"):
                return args
            return Function(head, tuple(args))
        if token == b"A":
            return self.association(depth)
        if token[0] in (_PACKED, _NUMERIC):
            return self.array()
        raise WXFError(f"unknown WXF token 0x{token[0]:02x}")

    def association(self, depth: int) -> Dict[Any, Any]:
        out: Dict[Any, Any] = {}
        for _ in range(self.varint()):
            if self.take(1) not in (b"-", b":"):
                raise WXFError("WXF association entry that is not a rule")
            key = self.expression(depth + 1)
            try:
                out[key] = self.expression(depth + 1)
            except TypeError:
                raise WXFError(f"WXF association key {key!r} cannot be a Python key") from None
        return out


def _big_real(text: str) -> float:
    m = _BIG_REAL.match(text)
    if not m:
        raise WXFError(f"malformed WXF big real {text!r}")
    return float(m.group(1) + (f"e{m.group(2)}" if m.group(2) else ""))


def decode(document: bytes, max_size: int = 1 << 34) -> Any:
    """The one expression of a WXF document ("8:" or zlib-compressed
    "8C:"). Arrays share memory with a bytearray document (writable) and
    are read-only views of a bytes one."""
    if document[:3] == COMPRESSED_HEADER:
        inflater = zlib.decompressobj()
        try:
            body = inflater.decompress(document[3:], max_size)
        except zlib.error as e:
            raise WXFError(f"bad compressed WXF data: {e}") from None
        if inflater.unconsumed_tail:
            raise WXFError(f"compressed WXF document larger than {max_size} bytes")
        if not inflater.eof:
            raise WXFError("truncated compressed WXF data")
        if inflater.unused_data:
            raise WXFError(f"{len(inflater.unused_data)} bytes after the compressed WXF data")
        reader = _Reader(bytearray(body))
    elif document[:2] == HEADER:
        reader = _Reader(document)
        reader.pos = 2
    else:
        raise WXFError("not a WXF document (no 8: header)")
    expr = reader.expression()
    if reader.pos != len(reader.data):
        raise WXFError(f"{len(reader.data) - reader.pos} bytes after the WXF expression")
    return expr

