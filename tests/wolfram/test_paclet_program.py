"""The paclet's own link code driving the real program, headless, in
Mathics3: processes, sockets and WXF through the test stand-ins of
runtime.wl and mathics_runtime.py, everything else the paclet's (launch,
preamble, proof of the secret, handshake, the installed definitions, frames,
close). The frame GetFrame[] answers is cirrovex-frame's picture of the same
scene. CirrovexShow, session["Name", ...] and CirrovexFrame look functions up
with Lookup, which Mathics3 defines in a way the stand-ins could not replace:
they are not run here."""
import numpy as np
import pytest

from wl_session import Session, wl


@pytest.fixture(scope="module")
def driven(build_dir):
    pytest.importorskip("mathics")
    pytest.importorskip("wolframclient")
    import mathics_runtime

    if not (build_dir / "cirrovex").exists():
        pytest.skip("no program built")
    s = Session(mathics_runtime.builtins(), ["runtime.wl"])
    yield s
    s("If[Head[$CirrovexSession] === CirrovexSession, CirrovexClose[$CirrovexSession]]")


def test_launch_show_frame_close(driven, build_dir, tmp_path):
    from cirrovex.presets import preset
    from frame_tool import frame_picture

    volume = (np.arange(6 * 7 * 8).reshape(6, 7, 8) * 5 % 256).astype(np.uint8)
    s = driven(f'session = CirrovexLaunch["Window" -> False, "Program" -> {wl(str(build_dir / "cirrovex"))}, '
               '"ConnectTimeout" -> 60]; Head[session]')
    assert s == "Cirrovex`CirrovexSession", driven.messages()
    # Defined from the program's handshake: its usage text.
    assert driven("GetFrame::usage").startswith("GetFrame[] returns the rendered image")
    assert driven("SubmitWindowSize[{24, 16}]") == 1
    # The pattern refuses integers: the call stays unevaluated, nothing sent.
    assert driven("Head[SubmitBackground[RGBColor[1, 0, 0]]]") == "Cirrovex`SubmitBackground"
    assert driven("SubmitBackground[RGBColor[0.2, 0., 0.]]") == 1
    # A short table: Mathics3's matcher recurses once per entry of the
    # installed pattern's {{_Real, _Real, _Real, _Real}..} and overflows on 256.
    table = preset("grey-ramp", (0, 255), 8)
    assert driven(f"SubmitTransferFunction[{wl(table.astype(float))}]") == 1
    assert driven(f"SubmitByteVolume[Normal[CirrovexByteVolume[{wl(volume)}, {{0, 255}}]]]") == 1
    frame = np.array(driven("Normal[GetFrame[]]"), np.uint8)
    expected = frame_picture(build_dir, tmp_path, volume, (24, 16), "--background", "0.2,0,0",
                             table=table)
    np.testing.assert_array_equal(frame, expected)
    driven("CirrovexClose[session]")
    assert driven("SubmitWindowSize[{8, 8}]") == "$Failed"
    assert any("is closed" in m for m in driven.messages())
