"""The install handshake as a kernel receives it, byte for byte where it matters."""
import subprocess

import pytest
from wolframclient.language import wl

from .raw_peer import build_dir


DEFINITIONS = [
    ("SubmitByteVolume[vol_?(ArrayQ[#,3,IntegerQ]&)]", "{ vol }",
     'SubmitByteVolume::usage = "SubmitByteVolume[vol] submits a 3-dimensional array of intergers '
     'in [0,255] for GPU-supported volume rendering."'),
    ("SubmitTransferFunction[tf:{{_Real,_Real,_Real,_Real}..}]", "{ tf }",
     'SubmitTransferFunction::usage = "SubmitTransferFunction[tf] submits a transfer function to '
     'the GPU-supported volume rendering."'),
    ("SubmitClippingBox[cb:{{_Real,_Real},{_Real,_Real},{_Real,_Real}}]", "{ cb }",
     'SubmitClippingBox::usage = "SubmitClippingBox[{{xmin, xmax}, {ymin, ymax}, {zmin, zmax}}] '
     'submits the cliping box for the volume rendering. Bounding values in each dimension have to '
     'be between -1 and 1."'),
    ("SubmitViewMatrix[vm_?MatrixQ /; Dimensions[vm]==={4,4}]", "{ vm }",
     'SubmitViewMatrix::usage = "SubmitViewMatrix[vm] submits the 4*4 view matrix vm to the '
     'volume renderer."'),
    ("SubmitVolumeMotion[mv:{x_Real,y_Real,z_Real,Rx_Real,Ry_Real,Rz_Real}]", "{ mv }",
     'SubmitVolumeMotion::usage = "SubmitVolumeMotion[{x,y,z,Rx,Ry,Rz}] submits translation and '
     'rotation parameters for the volume."'),
    ("SubmitBackground[RGBColor[r_Real,g_Real,b_Real]]", "{ r, g, b }",
     'SubmitBackground::usage = "SubmitBackground[rgb] implements an rgb-color as background."'),
    ("CUDADeviceProperties[]", "{ }",
     'CUDADeviceProperties::usage = "CUDADeviceProperties[] returns the properties of the GPU '
     'device."'),
]


def test_fifteen_expressions_in_order_then_end(start):
    p = start(backend="none")
    got = p.connect()
    expected = []
    for k, (pattern, args, usage) in enumerate(DEFINITIONS):
        expected += [wl.DefineExternal(pattern, args, k), usage]
    expected.append(wl.End)
    assert got == expected
    assert [len(u.encode()) for _, _, u in DEFINITIONS] == [139, 127, 203, 103, 126, 88, 96]
    # Nothing follows the handshake until the kernel calls.
    assert p.nothing_arrives(0.5)


# Callers match on these patterns, so they are part of the interface.
EXTENDED = [
    ("SubmitRenderParameters[p:{_Real,_Real,_Real,_Real}]", "{ p }"),
    ("SubmitVoxelSpacing[s:{_Real,_Real,_Real}]", "{ s }"),
    ("SubmitView[v:{rx_Real,ry_Real,rz_Real,tx_Real,ty_Real,tz_Real}]", "{ v }"),
    ("ResetView[]", "{ }"),
    ("SubmitWindowSize[s:{w_Integer,h_Integer}]", "{ s }"),
    ("GetFrame[]", "{ }"),
    ("GetState[]", "{ }"),
    ("SubmitRenderMode[mode_String]", "{ mode }"),
    ("SubmitJitter[on:True|False]", "{ on }"),
    ("SubmitCompositingOrder[order_String]", "{ order }"),
    ("SubmitOrientation[o:{{_Real,_Real,_Real},{_Real,_Real,_Real},{_Real,_Real,_Real}}|{}]",
     "{ o }"),
]


@pytest.mark.parametrize("switch", ["--extended", "--headless"])
def test_with_a_switch_the_extended_functions_follow_the_seven(start, switch):
    p = start(backend="none", switches=(switch,), display="")
    got = p.connect()
    plain = []
    for k, (pattern, args, usage) in enumerate(DEFINITIONS):
        plain += [wl.DefineExternal(pattern, args, k), usage]
    assert got[:14] == plain
    for k, (pattern, args) in enumerate(EXTENDED, start=7):
        definition, usage = got[2 * k], got[2 * k + 1]
        assert definition == wl.DefineExternal(pattern, args, k)
        name = pattern.split("[")[0]
        assert usage.startswith(f'{name}::usage = "{name}[') and usage.endswith('"'), usage
    assert got[-1] == wl.End and len(got) == 15 + 2 * len(EXTENDED)
    assert p.nothing_arrives(0.5)


def test_a_peer_that_is_not_a_link_ends_the_program_without_a_window(start):
    p = start(backend="cpu")
    p.send(b"NOTALINK")
    assert p.wait() == 1
    assert "preamble" in p.stderr_text()


def test_without_a_link_name_the_program_says_so_and_ends():
    path = build_dir() / "cirrovex"
    if not path.exists():
        pytest.skip(f"{path} not built")
    r = subprocess.run([str(path)], capture_output=True, text=True, timeout=30,
                       env={"PATH": "/usr/bin:/bin", "CIRROVEX_BACKEND": "cpu"})
    assert r.returncode == 1
    assert "-linkname" in r.stderr
