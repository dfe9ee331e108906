"""The extended functions served headless: each call's frame against cirrovex-frame's picture
of the same state, the state it reports, and the calls it refuses with the picture
unchanged. No X server is needed."""
import numpy as np
import pytest
from wolframclient.language import wl
from wolframclient.language.expression import WLSymbol

from .extended_peer import (GET_FRAME, JITTER, RENDER_MODE, RENDER_PARAMETERS, RESET_VIEW, VIEW,
                            VOLUME, VOXEL_SPACING, WINDOW_SIZE, csv, f32, frame_of, state)
from .raw_peer import FAILED, expression_frame

ORDER = 16  # SubmitCompositingOrder
ORIENTATION = 17  # SubmitOrientation
PERMUTED = [[-1.0, 0.0, 0.0], [0.0, 0.0, 1.0], [0.0, -1.0, 0.0]]
SIZE = (96, 80)
TRANSFER = np.array([[0, 0, 0, 0], [1, 0.5, 0.25, 0.125], [0.25, 1, 0.75, 1]], np.float32)


@pytest.fixture
def headless(start):
    """A headless program at SIZE, showing VOLUME."""
    p = start(switches=("--headless",), display="")
    p.connect()
    assert p.ask(WINDOW_SIZE, list(SIZE)) == 1
    assert p.ask(0, VOLUME) == 1
    return p


CASES = [
    ("defaults", [], []),
    ("render parameters", [(RENDER_PARAMETERS, [0.2, 1.3, 0.05, 1.5])],
     ["--density", f32(0.2), "--brightness", f32(1.3), "--offset", f32(0.05), "--scale", f32(1.5)]),
    ("view", [(VIEW, [20.0, -30.0, 10.0, 0.1, -0.2, -3.5])],
     ["--rotation", "20,-30,10", "--translation", csv([0.1, -0.2, -3.5])]),
    ("view, then reset", [(VIEW, [20.0, -30.0, 10.0, 0.1, -0.2, -3.5]), (RESET_VIEW,)], []),
    ("voxel spacing", [(VOXEL_SPACING, [2.0, 1.0, 0.5])], ["--spacing", "2,1,0.5"]),
    # The side letters are the window's alone: a frame never shows them.
    ("an orientation", [(ORIENTATION, PERMUTED)], []),
    ("spacing replaces a clipping box", [(2, [[0.0, 1.0], [-1.0, 1.0], [-1.0, 0.0]]),
                                         (VOXEL_SPACING, [1.0, 1.5, 1.0])],
     ["--spacing", "1,1.5,1"]),
    ("motion", [(4, [1.0, 0.0, -2.0, 2.0, -1.0, 0.0])],
     ["--translation", csv([0.2, 0, -4.4]), "--rotation", "10,-5,0"]),
    ("the plain program's calls", [(5, 0.125, 0.25, 0.5), (1, TRANSFER),
                                   (2, [[-0.5, 0.75], [-1.0, 1.0], [-0.625, 0.375]])],
     ["--background", "0.125,0.25,0.5", "--tf", "{tf}",
      "--clip", "-0.5,0.75,-1,1,-0.625,0.375"]),
    ("shaded", [(1, TRANSFER), (RENDER_MODE, "Shaded")], ["--tf", "{tf}", "--mode", "shaded"]),
    ("maximum intensity, jittered, turned", [(RENDER_MODE, "Shaded"), (JITTER, True),
                                             (RENDER_MODE, "MaximumIntensity"),
                                             (VIEW, [30.0, -20.0, 0.0, 0.0, 0.0, -3.5])],
     ["--mode", "mip", "--jitter", "--rotation", "30,-20,0", "--translation", "0,0,-3.5"]),
    ("shaded and jittered through a table", [(1, TRANSFER), (JITTER, True),
                                             (RENDER_MODE, "Shaded"), (5, 0.0, 0.0, 0.0)],
     ["--tf", "{tf}", "--mode", "shaded", "--jitter", "--background", "0,0,0"]),
    ("jitter on and off again, back to composite", [(RENDER_MODE, "Shaded"), (JITTER, True),
                                                    (JITTER, False), (RENDER_MODE, "Composite")],
     []),
    ("back to front", [(1, TRANSFER), (ORDER, "BackToFront")],
     ["--tf", "{tf}", "--order", "back-to-front"]),
    ("shaded and jittered, back to front and front to back again",
     [(1, TRANSFER), (RENDER_MODE, "Shaded"), (JITTER, True), (ORDER, "BackToFront"),
      (ORDER, "FrontToBack")], ["--tf", "{tf}", "--mode", "shaded", "--jitter"]),
]


@pytest.mark.parametrize("what, calls, frame_args", CASES, ids=[c[0] for c in CASES])
def test_each_call_gives_cirrovex_frames_picture_of_the_same_state(headless, tmp_path, what,
                                                                   calls, frame_args):
    for index, *args in calls:
        assert headless.ask(index, *args) == 1, (index, args)
    np.save(tmp_path / "tf.npy", TRANSFER)
    expected = frame_of(tmp_path, SIZE, *[a.format(tf=tmp_path / "tf.npy") for a in frame_args])
    got = headless.ask(GET_FRAME)
    assert got.dtype == np.uint8 and got.shape == (SIZE[1], SIZE[0], 4)
    assert np.array_equal(got, expected), f"{int((got != expected).any(-1).sum())} pixels differ"


def test_the_state_reports_what_the_calls_set(headless):
    assert headless.ask(RENDER_PARAMETERS, [0.5, 2.0, -0.25, 3.0]) == 1
    assert headless.ask(VIEW, [10.0, 20.0, 30.0, 0.5, 0.0, -3.0]) == 1
    assert headless.ask(VOXEL_SPACING, [1.0, 0.5, 2.0]) == 1
    assert headless.ask(5, 0.25, 0.5, 0.75) == 1
    assert headless.ask(RENDER_MODE, "Shaded") == 1 and headless.ask(JITTER, True) == 1
    assert headless.ask(ORIENTATION, PERMUTED) == 1
    assert list(state(headless).items()) == [
        ("Density", 0.5), ("Brightness", 2.0), ("TransferOffset", -0.25), ("TransferScale", 3.0),
        ("ViewRotation", (10.0, 20.0, 30.0)), ("ViewTranslation", (0.5, 0.0, -3.0)),
        ("VoxelSpacing", (1.0, 0.5, 2.0)), ("VolumeDimensions", VOLUME.shape),
        ("Background", (0.25, 0.5, 0.75)), ("WindowSize", SIZE), ("LinearFiltering", True),
        ("RenderMode", "Shaded"), ("Jitter", True), ("CompositingOrder", "FrontToBack"),
        ("Orientation", tuple(map(tuple, PERMUTED)))]
    # A new volume forgets it.
    assert headless.ask(0, VOLUME) == 1 and state(headless)["Orientation"] == ()


NAN, INF = float("nan"), float("inf")
BAD_CALLS = [
    ("three parameters", RENDER_PARAMETERS, ([1.0, 1.0, 1.0],)),
    ("a parameter that is a string", RENDER_PARAMETERS, ([1.0, "x", 1.0, 1.0],)),
    ("a NaN parameter", RENDER_PARAMETERS, ([NAN, 1.0, 0.0, 1.0],)),
    ("an infinite parameter", RENDER_PARAMETERS, ([0.05, INF, 0.0, 1.0],)),
    ("two spacings", VOXEL_SPACING, ([1.0, 1.0],)),
    ("a spacing of 0", VOXEL_SPACING, ([1.0, 0.0, 1.0],)),
    ("a negative spacing", VOXEL_SPACING, ([1.0, 1.0, -1.0],)),
    ("a NaN spacing", VOXEL_SPACING, ([NAN, 1.0, 1.0],)),
    ("spacings whose box overflows", VOXEL_SPACING, ([1e-30, 1.0, 1e30],)),
    ("five view values", VIEW, ([1.0, 2.0, 3.0, 4.0, 5.0],)),
    ("an infinite view", VIEW, ([0.0, 0.0, 0.0, 0.0, 0.0, -INF],)),
    ("a view of 1e39 degrees", VIEW, ([1e39, 0.0, 0.0, 0.0, 0.0, -4.0],)),
    ("a reset with an argument", RESET_VIEW, (1,)),
    ("a size of 0", WINDOW_SIZE, ([0, 10],)),
    ("a size of 8193", WINDOW_SIZE, ([10, 8193],)),
    ("a size of reals", WINDOW_SIZE, ([10.0, 10.0],)),
    ("a size of one number", WINDOW_SIZE, ([10],)),
    ("a frame with an argument", GET_FRAME, (1,)),
    ("a NaN transfer entry", 1, ([[0.0, 0.0, 0.0, 0.0], [1.0, NAN, 1.0, 1.0]],)),
    ("an infinite clipping bound", 2, ([[-1.0, 1.0], [-INF, 1.0], [-1.0, 1.0]],)),
    ("a NaN motion", 4, ([NAN, 0.0, 0.0, 0.0, 0.0, 0.0],)),
    ("a motion of 1e38 degrees", 4, ([0.0, 0.0, 0.0, 0.0, 1e38, 0.0],)),
    # Finite, but no later step could undo them: past the motion bounds.
    ("a motion of 2e37 along x", 4, ([1e38, 0.0, 0.0, 0.0, 0.0, 0.0],)),
    ("a motion of 5e30 degrees", 4, ([0.0, 0.0, 0.0, 1e30, 0.0, 0.0],)),
    ("a NaN background", 5, (0.5, NAN, 0.5)),
    ("a background too large for a float", 5, (0.5, 1e39, 0.5)),
    ("a mode in lower case", RENDER_MODE, ("shaded",)),
    ("a mode as a symbol", RENDER_MODE, (wl.Shaded,)),
    ("two modes", RENDER_MODE, ("Shaded", "Composite")),
    ("a mode with a NUL byte inside", RENDER_MODE, ("Shaded\0junk",)),
    ("jitter as a string", JITTER, ("True",)),
    ("jitter as a symbol with a NUL byte inside", JITTER, (WLSymbol("False\0junk"),)),
    ("jitter as a number", JITTER, (1,)),
    ("an order in lower case", ORDER, ("backToFront",)),
    ("an order as a symbol", ORDER, (wl.BackToFront,)),
    ("two orders", ORDER, ("BackToFront", "FrontToBack")),
    ("an orientation of 2 x 3", ORIENTATION, ([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]],)),
    ("an orientation with equal columns", ORIENTATION, ([[1.0, 1.0, 0.0], [0.0, 0.0, 0.0],
                                                         [0.0, 0.0, 1.0]],)),
    ("an orientation as a string", ORIENTATION, ("RAS",)),
]


def test_refused_calls_answer_failed_and_leave_picture_and_state(headless):
    assert headless.ask(RENDER_MODE, "MaximumIntensity") == 1 and headless.ask(JITTER, True) == 1
    before, state_before = headless.ask(GET_FRAME), state(headless)
    for what, index, args in BAD_CALLS:
        assert headless.ask(index, *args) == FAILED, what
    assert np.array_equal(headless.ask(GET_FRAME), before)
    assert state(headless) == state_before


def test_a_good_motion_after_refused_ones_moves_from_where_the_view_was(headless, tmp_path):
    for bad in ([NAN, 0.0, 0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 1e38, 0.0, 0.0]):
        assert headless.ask(4, bad) == FAILED
    assert headless.ask(4, [0.0, 0.5, 0.0, 0.0, 3.0, 0.0]) == 1
    expected = frame_of(tmp_path, SIZE, "--translation", csv([0, 0.1, -4]), "--rotation", "0,15,0")
    assert np.array_equal(headless.ask(GET_FRAME), expected)


def test_a_new_window_size_gives_frames_of_that_size(headless, tmp_path):
    assert headless.ask(WINDOW_SIZE, [33, 57]) == 1
    assert np.array_equal(headless.ask(GET_FRAME), frame_of(tmp_path, (33, 57)))
