"""The client's own WXF codec against wolframclient, an independent one: the
same bytes for the same expression, each decoding what the other wrote, and
malformed documents refused."""
import decimal
import zlib

import numpy as np
import pytest
from wolframclient.deserializers import binary_deserialize
from wolframclient.language.expression import WLFunction, WLSymbol
from wolframclient.serializers import export
from wolframclient.utils.packedarray import PackedArray

from cirrovex import wxf
from cirrovex.expressions import Function, Symbol, call


def theirs(x):
    """An expression of ours in wolframclient's forms."""
    if isinstance(x, Symbol):
        return WLSymbol(x.name)
    if isinstance(x, Function):
        return WLFunction(theirs(x.head), *map(theirs, x.args))
    if isinstance(x, list):
        return [theirs(e) for e in x]
    if isinstance(x, dict):
        return {theirs(k): theirs(v) for k, v in x.items()}
    if isinstance(x, wxf.Packed):
        return np.asarray(x.array).view(PackedArray)
    return x


def ours(x):
    """A value decoded by wolframclient in our forms."""
    if isinstance(x, WLSymbol):
        return Symbol(x.name)
    if isinstance(x, WLFunction):
        return Function(ours(x.head), tuple(map(ours, x.args)))
    if isinstance(x, (list, tuple)) and not isinstance(x, np.ndarray):
        return [ours(e) for e in x]
    if isinstance(x, dict):
        return {ours(k): ours(v) for k, v in x.items()}
    if isinstance(x, decimal.Decimal):
        return float(x)
    if isinstance(x, np.ndarray):
        return np.asarray(x)
    return x


def same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return (isinstance(a, np.ndarray) and isinstance(b, np.ndarray) and a.dtype == b.dtype
                and a.shape == b.shape and np.array_equal(a, b, equal_nan=a.dtype.kind in "fc"))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, Function) and isinstance(b, Function):
        return same(a.head, b.head) and same(list(a.args), list(b.args))
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float) and isinstance(b, float) and a != a:
        return b != b
    return type(a) is type(b) and a == b


rng = np.random.default_rng(7)
ARRAYS = [rng.integers(-100, 100, (2, 3)).astype(t) for t in ("i1", "i2", "i4", "i8")] + [
    rng.integers(0, 200, (3, 1, 2)).astype(t) for t in ("u1", "u2", "u4", "u8")] + [
    rng.normal(size=(4,)).astype(t) for t in ("f4", "f8", "c8", "c16")] + [
    np.array([np.nan, np.inf, -0.0])]
EXPRESSIONS = [
    0, 127, 128, -128, -129, 32767, 32768, -32769, 2**31 - 1, 2**31, 2**63 - 1, 2**63,
    -2**63, -2**63 - 1, 2**100, -(2**100),
    0.0, -1.5, 1e300, 5e-324,
    "", "text", "é ✓ 𝄞", b"", b"\x00\xffbytes",
    True, False, None, Symbol("$Failed"), Symbol("System`List"), Symbol("a`b`c"),
    [], [1, [2.5, "x"], []], {"a": 1, 2: [3]},
    call.CallPacket(7, [wxf.Packed(np.array([0.05, 1.0, 0.0, 1.0]))]),
    Function(Function(Symbol("f"), (1,)), (Symbol("x"),)),
    *[wxf.Packed(a) for a in ARRAYS if a.dtype.kind != "u"], *ARRAYS,
]


@pytest.mark.parametrize("expr", EXPRESSIONS, ids=lambda e: repr(e)[:40])
def test_both_codecs_agree(expr):
    document = wxf.encode(expr)
    assert document == export(theirs(expr), target_format="wxf")
    mine = wxf.decode(document)
    assert same(mine, ours(binary_deserialize(document)))
    assert same(ours(binary_deserialize(export(theirs(expr), target_format="wxf",
                                                compress=True))), mine)
    assert same(wxf.decode(export(theirs(expr), target_format="wxf", compress=True)), mine)


def test_forms_only_other_writers_use():
    # A big real (with a precision mark and an exponent), a delayed rule in
    # an association, a head that is not a symbol.
    assert wxf.decode(export(decimal.Decimal("-1.25E+3"), target_format="wxf")) == -1250.0
    assert wxf.decode(b"8:R\x0b1.5`20.*^-2") == 0.015
    assert wxf.decode(b"8:A\x02-S\x01aC\x01:S\x01bs\x01x") == {"a": 1, "b": Symbol("x")}
    # A head that is an array (it has no truth value to compare with List by).
    f = wxf.decode(b"8:f\x01\xc2\x10\x01\x02\x01\x02C\x05")
    assert f.head.tolist() == [1, 2] and f.args == (5,)
    # Empty dimensions (wolframclient writes none).
    assert wxf.decode(b"8:\xc1\x23\x02\x00\x03").shape == (0, 3)
    assert wxf.encode(wxf.Packed(np.zeros((0, 3)))) == b"8:\xc1\x23\x02\x00\x03"
    # Arrays decoded from a bytearray (as the link reads them) are writable.
    a = wxf.decode(bytearray(wxf.encode(np.arange(6, dtype=np.uint8).reshape(2, 3))))
    a[0, 0] = 9
    assert a.tolist() == [[9, 1, 2], [3, 4, 5]]


@pytest.mark.parametrize("document, message", [
    (b"", "no 8: header"),
    (b"7:C\x01", "no 8: header"),
    (b"8:", "truncated"),
    (b"8:i\x01\x00", "truncated"),
    (b"8:C\x01C\x02", "2 bytes after"),
    (b"8:Z", "unknown WXF token 0x5a"),
    (b"8:S\x05ab", "truncated"),
    (b"8:S\x02\xff\xfe", "UTF-8"),
    (b"8:f\x02s\x01f", "truncated"),
    (b"8:S" + b"\xff" * 11, "longer than 10 bytes"),
    (b"8:I\x021x", "big integer"),
    (b"8:R\x03abc", "big real"),
    (b"8:\xc2\x10\x01\x05\x00\x00", "larger than its data"),
    (b"8:\xc2\x10\x02\xff\xff\xff\xff\x0f\xff\xff\xff\xff\x0f", "larger than its data"),
    (b"8:\xc2\x10\x00", "rank 0"),
    (b"8:\xc2\x10\x41" + b"\x01" * 65 + b"\x00", "rank 65"),
    (b"8:\xc2\x44\x01\x01\x00", "element type 0x44"),
    (b"8:\xc1\x10\x01\x01\x00", None),          # unsigned packed arrays: tolerated on reading
    (b"8:A\x01S\x01aC\x01", "not a rule"),
    (b"8:A\x01-f\x00s\x04ListC\x01", "Python key"),
    (b"8:" + b"f\x01s\x01f" * 300 + b"C\x00", "deeper than 256"),
    (b"8C:" + b"\x00\x01", "compressed"),
    (b"8C:" + zlib.compress(b"C" + b"\x00" * 100), "99 bytes after"),
    (b"8C:" + zlib.compress(b"C\x01")[:-4], "truncated compressed"),
    (b"8C:" + zlib.compress(b"C\x01") + b"xy", "2 bytes after the compressed"),
    (b"8:I" + wxf.varint(5000) + b"7" * 5000, "big integer of 5000 digits"),
    (b"8:I\x04\xd9\xa1\xd9\xa2", "big integer"),  # digits of another script
    (b"8:\xc2\x10\x02\x00" + wxf.varint(2**63), "too large"),  # no elements, no such shape
])
def test_malformed_documents_are_refused(document, message):
    if message is None:
        assert wxf.decode(document).tolist() == [0]
        return
    with pytest.raises(wxf.WXFError, match=message):
        wxf.decode(document)


def test_a_compressed_document_is_inflated_no_further_than_the_limit():
    bomb = b"8C:" + zlib.compress(b"B\x80\x80\x04" + b"\x00" * 65536)
    assert len(wxf.decode(bomb)) == 65536
    with pytest.raises(wxf.WXFError, match="larger than 1000 bytes"):
        wxf.decode(bomb, max_size=1000)


@pytest.mark.parametrize("value", [object(), np.array(1), np.array([True]),
                                   wxf.Packed(np.array([1], np.uint8)), np.array(["a"])])
def test_values_without_a_form_are_refused(value):
    with pytest.raises(wxf.WXFError, match="no WXF"):
        wxf.encode(value)
