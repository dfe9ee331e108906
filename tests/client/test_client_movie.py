"""Movies from the real program served without a window: an orbit and a
recorded loop as GIF and MP4 through imageio, and numbered PNGs with the
ffmpeg command line where imageio is missing."""
import sys

import numpy as np
import pytest
from PIL import Image

import cirrovex

imageio = pytest.importorskip("imageio.v2")


@pytest.fixture
def cv(headless_program, monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    with cirrovex.launch(headless_program, window=False, backend="cpu", timeout=60) as session:
        # An odd size: H.264 needs it padded to even, GIF keeps it.
        session.set_window_size(63, 47)
        z, y, x = np.mgrid[:16, :16, :16]
        session.submit_byte_volume(((x < 6) * 250 + (z > 10) * 120).astype(np.uint8))
        session.set_view(rotation=(10, 20, 0))
        yield session


def frames_of(path):
    return [np.asarray(f) for f in imageio.get_reader(path)]


def test_an_orbit_writes_a_full_turn_and_restores_the_view(cv, tmp_path):
    assert cv.orbit(tmp_path / "turn.gif", frames=6, fps=12) == 6
    gif = frames_of(tmp_path / "turn.gif")
    assert len(gif) == 6 and gif[0].shape[:2] == (47, 63)
    assert np.array_equal(gif[0][..., :3], cv.frame()[..., :3])    # frame 0 is the start
    assert not np.array_equal(gif[0], gif[3])                       # half a turn on
    assert cv.state()["ViewRotation"] == [10.0, 20.0, 0.0]
    pytest.importorskip("imageio_ffmpeg")
    assert cv.orbit(tmp_path / "turn.mp4", frames=5, axis="horizontal") == 5
    mp4 = frames_of(tmp_path / "turn.mp4")
    assert len(mp4) == 5 and mp4[0].shape[:2] == (48, 64)
    with pytest.raises(cirrovex.ArgumentError, match="axis is one of"):
        cv.orbit(tmp_path / "x.gif", axis="diagonal")


def test_a_recorded_loop_and_the_png_fallback(cv, tmp_path, monkeypatch, capsys):
    with cv.record(tmp_path / "loop.gif") as film:
        for angle in (0, 40, 80):
            cv.set_view(rotation=(0, angle, 0))
            film.capture()
    assert film.count == 3 and len(frames_of(tmp_path / "loop.gif")) == 3
    # Without imageio: numbered PNGs, and the command that joins them.
    monkeypatch.setitem(sys.modules, "imageio", None)
    monkeypatch.setitem(sys.modules, "imageio.v2", None)
    (tmp_path / "turn-frames").mkdir()
    (tmp_path / "turn-frames" / "frame-00009.png").write_bytes(b"an older movie's")
    assert cv.orbit(tmp_path / "turn.mp4", frames=4) == 4
    pngs = sorted((tmp_path / "turn-frames").iterdir())
    assert [p.name for p in pngs] == [f"frame-0000{i}.png" for i in range(4)]
    assert Image.open(pngs[0]).size == (63, 47)
    err = capsys.readouterr().err
    assert f"ffmpeg -framerate 30 -i {tmp_path}/turn-frames/frame-%05d.png" in err
    assert "libx264" in err and not (tmp_path / "turn.mp4").exists()
