"""The paclet's pure parts, run in Mathics3 through the stand-ins of
layer.wl and mathics_layer.py, against the Python client and RFC 4231:
framing, the frame reader over split and merged reads, HMAC-SHA256 and the
proof exchange, the install handshake made into definitions, byte scaling
and the transfer-function presets."""
import hashlib
import hmac
import random

import numpy as np
import pytest

from wl_session import wl

from cirrovex import link_auth, presets, wire, wxf
from cirrovex.data import to_bytes

P = "Cirrovex`Private`"


# ---- frames ----------------------------------------------------------------

def test_varints_and_frames_are_the_clients(paclet):
    values = [0, 1, 127, 128, 300, 16383, 16384, 2**35 + 5]
    assert paclet(f"{P}varint /@ {wl(values)}") == [list(wxf.varint(v)) for v in values]
    for n in values:
        assert paclet(f"{P}readVarint[Join[{P}varint[{n}], {{9}}], 1]") == [n, len(wxf.varint(n)) + 1]
    doc = wxf.encode([1, 2, 3]) * 50  # long enough for a two-byte length
    assert paclet(f"Normal[{P}expressionFrame[ByteArray[{wl(doc)}]]]") == list(wire.expression_frame(doc))
    for code in (1, 2, 3):
        assert paclet(f"Normal[{P}messageFrame[{code}]]") == list(wire.message_frame(code))


def stream():
    """Three frames as the program could send them: a short expression, an
    abort message, and an expression with a two-byte length."""
    small = wxf.encode(1)
    large = wxf.encode("x" * 300)
    data = wire.expression_frame(small) + wire.message_frame(3) + wire.expression_frame(large)
    return data, [("Expression", list(small)), ("Message", 3), ("Expression", list(large))]


def splits(data):
    rng = random.Random(7)
    cuts = sorted(rng.sample(range(1, len(data)), 12))
    return {
        "one read": [data],
        "byte by byte": [data[i:i + 1] for i in range(len(data))],
        "random pieces": [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])],
        "header split": [data[:1], data[1:12], data[12:]],
    }


def read_all(paclet, chunks, frames):
    """Runs readFrame over a source that hands out `chunks` in turn; gives
    each frame read and the bytes left over."""
    paclet(f"src = {{{','.join('ByteArray[' + wl(c) + ']' for c in chunks)}}};"
           "read[] := If[src === {}, Failure[\"Ended\", <||>], With[{c = First[src]}, src = Rest[src]; c]];"
           "left = {};")
    out = []
    for _ in range(frames):
        r = paclet(f"With[{{r = {P}readFrame[left, read]}}, "
                   "If[ListQ[r], left = Last[r]; With[{f = First[r]}, "
                   "If[f[\"Kind\"] === \"Expression\", {\"Expression\", Normal[f[\"Payload\"]]}, {\"Message\", f[\"Code\"]}]], r]]")
        out.append(tuple(r))
    return out, paclet("Total[Length /@ left] + Total[Length /@ src]")


@pytest.mark.parametrize("how", ["one read", "byte by byte", "random pieces", "header split"])
def test_frame_reader_over_split_and_merged_reads(paclet, how):
    data, expected = stream()
    frames, left = read_all(paclet, splits(data)[how], len(expected))
    assert frames == expected
    assert left == 0


@pytest.mark.parametrize("data,why", [
    (b"Q\x01\x00", "neither E"),
    (b"M\x07" + bytes(7), "not 8"),
    (b"E" + b"\xff" * 11, "past 10 bytes"),
    (b"E\x05ab", "Ended"),   # the transport ended inside a frame
])
def test_frame_reader_refuses_what_is_no_frame(paclet, data, why):
    paclet(f"src = {{ByteArray[{wl(data)}]}};")
    r = paclet(f'With[{{r = {P}readFrame[{{}}, read]}}, If[FailureQ[r], ToString[r, InputForm], r]]')
    assert why in r


# ---- the link secret -----------------------------------------------------------

# RFC 4231 test cases 1, 2, 3, 4, 6 and 7 (5 truncates the output).
RFC4231 = [
    (b"\x0b" * 20, b"Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"),
    (b"Jefe", b"what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"),
    (b"\xaa" * 20, b"\xdd" * 50,
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"),
    (bytes(range(1, 26)), b"\xcd" * 50,
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"),
    (b"\xaa" * 131, b"Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"),
    (b"\xaa" * 131, b"This is a test using a larger than block-size key and a larger than block-size data."
     b" The key needs to be hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"),
]


def test_hmac_sha256_meets_rfc_4231(paclet):
    for key, message, digest in RFC4231:
        got = paclet(f"Normal[{P}hmacSHA256[{wl(key)}, {wl(message)}]]")
        assert bytes(got).hex() == digest
        assert hmac.new(key, message, hashlib.sha256).hexdigest() == digest


def test_proofs_are_the_clients(paclet):
    rng = random.Random(3)
    secret = "".join(rng.choice("0123456789abcdefé") for _ in range(40))  # UTF-8 too
    a, b = bytes(rng.randrange(256) for _ in range(32)), bytes(rng.randrange(256) for _ in range(32))
    for role in ("connect", "listen"):
        got = paclet(f"{P}proof[{wl(secret)}, {wl(role)}, {wl(a)}, {wl(b)}]")
        assert bytes(got) == link_auth.proof(secret, role.encode(), a, b)


@pytest.mark.parametrize("honest", [True, False])
def test_exchange_as_the_connecting_side(paclet, honest):
    """The package sends its nonce, then its proof of the peer's nonce, and
    accepts only the listening side's proof of its own."""
    secret, ours, theirs = "s" * 32, bytes(range(32)), bytes(range(100, 132))
    proof = link_auth.proof(secret if honest else "t" * 32, b"listen", ours, theirs)
    paclet(f"sent = {{}}; incoming = {{ByteArray[{wl(theirs + proof + b'E')}]}};"
           "readIn[] := With[{c = First[incoming]}, incoming = Rest[incoming]; c];"
           f"chunksLeft = {{}}; exact[n_] := With[{{r = {P}readBytes[chunksLeft, n, readIn]}}, chunksLeft = Last[r]; r]")
    r = paclet(f"With[{{r = {P}authenticate[(AppendTo[sent, Normal[#]]) &, exact, {wl(secret)}, {wl(ours)}]}},"
               "If[FailureQ[r], First[r], Normal /@ r]]")
    sent = paclet("sent")
    assert sent[0] == list(ours)
    assert bytes(sent[1]) == link_auth.proof(secret, b"connect", theirs, ours)
    assert r == ([[ord("E")]] if honest else "CirrovexAuth")


# ---- the install handshake -------------------------------------------------

def handshake_text(definitions):
    """The handshake's expressions, held, as the package reads them off the link."""
    held = []
    for d in definitions:
        held.append(f"HoldComplete[{P}Wire`DefineExternal[{wl(d.pattern)}, {wl('{ ' + ', '.join(d.arguments) + ' }')}, {d.index}]]")
        held.append(f"HoldComplete[{wl(d.name + '::usage = ' + chr(34) + d.usage + chr(34))}]")
    return held + ["HoldComplete[End]"]


def load_handshake(paclet, held):
    paclet(f"hs = {{{','.join(held)}}}; next[] := With[{{e = First[hs]}}, hs = Rest[hs]; e];")
    return paclet(f"defs = {P}readHandshake[next]; If[FailureQ[defs], ToString[defs, InputForm], Length[defs]]")


# Calls that the program's patterns take, and some they refuse.
CALLS = [
    ("SubmitByteVolume[{{{1, 2}, {3, 4}}}]", [[[[1, 2], [3, 4]]]]),
    ("SubmitByteVolume[{{1, 2}}]", None),
    ("SubmitByteVolume[{{{1.5}}}]", None),
    ("SubmitTransferFunction[{{0., 0., 0., 0.}, {1., .5, .25, 1.}}]", [[[0.0] * 4, [1.0, 0.5, 0.25, 1.0]]]),
    ("SubmitTransferFunction[{{0, 0, 0, 0}}]", None),
    ("SubmitClippingBox[{{-1., 1.}, {-.5, .5}, {0., 1.}}]", [[[-1.0, 1.0], [-0.5, 0.5], [0.0, 1.0]]]),
    ("SubmitClippingBox[{{-1., 1.}, {-.5, .5}}]", None),
    ("SubmitViewMatrix[IdentityMatrix[4]]", [[[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]]),
    ("SubmitViewMatrix[IdentityMatrix[3]]", None),
    ("SubmitVolumeMotion[{0., 0., 1., 0., 5., 0.}]", [[0.0, 0.0, 1.0, 0.0, 5.0, 0.0]]),
    ("SubmitVolumeMotion[{0., 0., 1., 0., 5.}]", None),
    ("SubmitBackground[RGBColor[1., .5, 0.]]", [1.0, 0.5, 0.0]),
    ("SubmitBackground[RGBColor[1, 0, 0]]", None),
    ("CUDADeviceProperties[]", []),
    ("SubmitWindowSize[{64, 48}]", [[64, 48]]),
    ("SubmitWindowSize[{64., 48.}]", None),
    ("SubmitRenderMode[\"Shaded\"]", ["Shaded"]),
    ("SubmitJitter[True]", [True]),
    ("SubmitJitter[1]", None),
    ("SubmitCompositingOrder[\"BackToFront\"]", ["BackToFront"]),
    ("SubmitOrientation[{{0., 0., 1.}, {1., 0., 0.}, {0., 1., 0.}}]",
     [[[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]]),
    ("SubmitOrientation[{}]", [[]]),
    ("SubmitOrientation[IdentityMatrix[3]]", None),
    ("SubmitOrientation[{{1., 0.}, {0., 1.}}]", None),
    ("ResetView[]", []),
]


def test_handshake_becomes_the_programs_definitions(paclet, program_definitions):
    assert load_handshake(paclet, handshake_text(program_definitions)) == len(program_definitions)
    paclet(f"Scan[{P}defineFunction[#, 41] &, defs]")
    byname = {d.name: d for d in program_definitions}
    for name, d in byname.items():
        assert paclet(f"{name}::usage") == d.usage
    for text, sent in CALLS:
        name = text.split("[")[0]
        # The definition made: Name[pattern] := call[session, index, {arguments}].
        got = paclet(f"With[{{h = Hold[{text}] /. DownValues[{name}]}}, "
                     f"If[MatchQ[h, Hold[{P}call[41, _, _]]], {{h[[1, 2]], h[[1, 3]]}}, None]]")
        assert got == (None if sent is None else [byname[name].index, sent]), text
        # The same check for session[name, args...]: the arguments as sent, or
        # no match. Mathics3's matcher fails an internal assertion where a
        # pattern test or condition refuses a constructed rule's argument, so
        # those refusals are left to the definition's check above.
        if sent is None and name in ("SubmitByteVolume", "SubmitViewMatrix"):
            continue
        matched = paclet(f'With[{{m = {P}matchArguments[SelectFirst[defs, #["Name"] === "{name}" &], '
                         f'Replace[Hold[{text}], Hold[_[a___]] :> {{a}}]]}}, If[MissingQ[m], None, m]]')
        assert matched == sent, text
    # The pattern variables stay out of the user's contexts.
    assert paclet('Names["Global`vol"]') == [] and paclet('Names["Cirrovex`vol"]') == []


@pytest.mark.parametrize("held,why", [
    (["HoldComplete[Wire`DefineExternal[\"Set[x_]\", \"{ x }\", 0]]", "HoldComplete[\"Set::usage = \\\"x\\\"\"]",
      "HoldComplete[End]"], "system's own"),
    (["HoldComplete[Wire`DefineExternal[\"F[x_]\", \"{ x }\", 0]]", "HoldComplete[\"G::usage = \\\"x\\\"\"]",
      "HoldComplete[End]"], "usage statement of F"),
    (["HoldComplete[Wire`DefineExternal[\"F[x_]\", \"{ x + 1 }\", 0]]", "HoldComplete[\"F::usage = \\\"x\\\"\"]",
      "HoldComplete[End]"], "not a list of names"),
    (["HoldComplete[Wire`Install[\"F[x_]\"]]", "HoldComplete[End]"], "expected DefineExternal"),
    (["HoldComplete[Wire`DefineExternal[\"F[x_\", \"{ x }\", 0]]", "HoldComplete[\"F::usage = \\\"x\\\"\"]",
      "HoldComplete[End]"], "is not Name"),
])
def test_handshake_refuses_what_it_cannot_trust(paclet, held, why):
    r = load_handshake(paclet, [h.replace("Wire`", P + "Wire`") for h in held])
    assert "CirrovexHandshake" in r and why in r


# ---- bytes and transfer functions ------------------------------------------

VOLUMES = {
    "integers": np.random.default_rng(1).integers(-1000, 3000, (3, 4, 5)),
    "reals": np.random.default_rng(2).normal(0, 50, (2, 3, 4)),
    "bytes as integers": np.random.default_rng(3).integers(0, 256, (2, 2, 3)),
}


@pytest.mark.parametrize("name", VOLUMES)
@pytest.mark.parametrize("window", [None, (-200.0, 1500.0), (0, 100), (10.0, 10.0)])
def test_byte_scaling_is_the_clients(paclet, name, window):
    a = VOLUMES[name]
    call = f"CirrovexByteVolume[{wl(a)}]" if window is None else f"CirrovexByteVolume[{wl(a)}, {wl(list(window))}]"
    got = np.array(paclet(f"Normal[{call}]"))
    np.testing.assert_array_equal(got, to_bytes(a, window))


def test_byte_scaling_refuses_bad_input(paclet):
    for call in ["CirrovexByteVolume[{{1, 2}}]", "CirrovexByteVolume[{{{1, x}}}]",
                 "CirrovexByteVolume[{{{1, 2}}}, {5, 1}]", "CirrovexByteVolume[{{{1, 2}}}, {0}]"]:
        assert paclet(call) == "$Failed", call


@pytest.mark.parametrize("name", list(presets.PRESETS))
def test_presets_are_the_clients(paclet, name):
    # 24 entries cross every segment of every preset; Mathics3 is too slow
    # for many tables of 256.
    for window in [(0.0, 255.0), (-1000.0, 2000.0)]:
        got = paclet(f"CirrovexTransferFunction[{wl(name)}, {wl(list(window))}, 24]")
        np.testing.assert_allclose(got, presets.preset(name, window, 24), atol=1e-6)


def test_transfer_functions_from_tables_and_colour_functions(paclet):
    assert paclet("CirrovexTransferFunction[{{0, 0, 0, 0}, {1, 1/2, 1, 1}}, {0, 1}]") == [
        [0.0] * 4, [1.0, 0.5, 1.0, 1.0]]
    # A colour function: its colour, alpha the value (or the colour's own opacity).
    np.testing.assert_allclose(paclet("CirrovexTransferFunction[RGBColor[#, 0, 1 - #] &, {0, 1}, 2]"),
                               [[0.25, 0, 0.75, 0.25], [0.75, 0, 0.25, 0.75]])
    np.testing.assert_allclose(paclet("CirrovexTransferFunction[RGBColor[#, #, #, 0.5] &, {0, 1}, 2]"),
                               [[0.25, 0.25, 0.25, 0.5], [0.75, 0.75, 0.75, 0.5]])
    for bad in ['"no-such-preset"', "{{1, 2, 3}}", "(# &)"]:
        assert paclet(f"CirrovexTransferFunction[{bad}, {{0, 1}}]") == "$Failed", bad
    assert paclet('CirrovexTransferFunction["grey-ramp", {1, 0}]') == "$Failed"
