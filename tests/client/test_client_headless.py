"""The real cirrovex served without a window, driven through the client: no X
server. Each frame against cirrovex-frame's picture of the same state, the
state the program reports, and how serving ends."""
import io
import os
import threading

import numpy as np
import pytest
from client_scenes import TRANSFER, differences, test_volume
from PIL import Image

import cirrovex

EXTENDED = ["SubmitRenderParameters", "SubmitVoxelSpacing", "SubmitView", "ResetView",
            "SubmitWindowSize", "GetFrame", "GetState"]


@pytest.fixture
def no_display(monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)


@pytest.fixture
def cv(headless_program, no_display):
    with cirrovex.launch(headless_program, window=False, backend="cpu", timeout=60) as session:
        yield session


def assert_frame(cv, scene, what):
    """The frame is cirrovex-frame's picture of the scene. Both build the view
    matrix the same way, so only a turned view may differ, in at most one
    pixel in a thousand, as the window does."""
    frame = cv.frame()
    expected = scene.picture()
    assert frame.shape == (*expected.shape[:2], 4), what
    pixels, most = differences(frame[..., :3], expected)
    allowed = 0 if not scene.rotation.any() else expected[..., 0].size // 1000
    assert pixels <= allowed, f"after {what}: {pixels} pixels differ by up to {most}"


def test_each_call_shows_in_the_frame(cv, scene, build_dir):
    assert list(cv.definitions)[7:14] == EXTENDED
    # Calls before the volume change the state at once.
    cv.set_window_size(96, 64)
    cv.submit_background(0.1, 0.2, 0.3)
    cv.submit_transfer_function(TRANSFER)
    cv.set_render_parameters(0.2, 1.5, 0.05, 1.25)
    scene.size, scene.background, scene.tf = (96, 64), (0.1, 0.2, 0.3), TRANSFER
    scene.parameters = (0.2, 1.5, 0.05, 1.25)
    scene.volume = test_volume()
    assert cv.submit_byte_volume(scene.volume) == 1
    assert_frame(cv, scene, "the first volume")
    steps = [
        ("a density alone", lambda: cv.set_render_parameters(density=0.08),
         lambda: setattr(scene, "parameters", (0.08, 1.5, 0.05, 1.25))),
        ("a view", lambda: cv.set_view((20, -35, 10), (0.1, -0.2, -3.5)),
         lambda: scene.view((20, -35, 10), (0.1, -0.2, -3.5))),
        ("a translation alone", lambda: cv.set_view(translation=(0, 0, -3)),
         lambda: scene.view((20, -35, 10), (0, 0, -3))),
        ("a motion", lambda: cv.submit_volume_motion([0.3, -0.2, 1, 3, 4, 1]),
         lambda: scene.motion([0.3, -0.2, 1, 3, 4, 1])),
        ("a view reset", cv.reset_view, lambda: scene.view((0, 0, 0), (0, 0, -4))),
        ("a clipping box", lambda: cv.submit_clipping_box([[-0.5, 1], [-1, 0.25], [-0.8, 0.9]]),
         lambda: setattr(scene, "clip", [-0.5, 1, -1, 0.25, -0.8, 0.9])),
        ("a window size", lambda: cv.set_window_size(50, 80),
         lambda: setattr(scene, "size", (50, 80))),
    ]
    if "--spacing" in os.popen(f"{build_dir / 'cirrovex-frame'} --help 2>&1").read():
        # The spacing replaces the clipping box, as a new volume does.
        steps.append(("a voxel spacing", lambda: cv.set_voxel_spacing((2.5, 1, 0.75)),
                      lambda: setattr(scene, "spacing", (2.5, 1, 0.75))
                      or setattr(scene, "clip", None)))
    for what, call, expect in steps:
        assert call() == 1, what
        expect()
        assert_frame(cv, scene, what)


def test_the_state_follows_the_calls(cv):
    state = cv.state()
    assert state["VolumeDimensions"] == [] and state["WindowSize"] == [512, 512]
    assert (state["Density"], state["ViewTranslation"], state["VoxelSpacing"]) == (
        pytest.approx(0.05), [0, 0, -4], [1, 1, 1])
    assert (state["LinearFiltering"], state["RenderMode"], state["Jitter"]) == (
        True, "Composite", False)
    cv.set_render_parameters(0.1, 2, 0.25, 3)
    cv.set_render_parameters(brightness=0.5)
    cv.set_view((1, 2, 3), (4, 5, -6))
    cv.set_voxel_spacing((1.5, 0.96, 0.96))
    cv.submit_byte_volume(np.zeros((3, 4, 5), np.uint8))
    cv.submit_background(0.25, 0.5, 1)
    state = cv.state()
    assert [state[k] for k in ("Density", "Brightness", "TransferOffset", "TransferScale")] == [
        np.float32(0.1), 0.5, 0.25, 3]
    assert (state["ViewRotation"], state["ViewTranslation"]) == ([1, 2, 3], [4, 5, -6])
    assert state["VoxelSpacing"] == [1.5, np.float32(0.96), np.float32(0.96)]
    assert (state["VolumeDimensions"], state["Background"]) == ([3, 4, 5], [0.25, 0.5, 1])


def test_pictures_of_the_session(cv, tmp_path):
    cv.set_window_size(40, 30)
    cv.submit_byte_volume(test_volume())
    frame = cv.frame()
    assert frame.shape == (30, 40, 4) and frame.dtype == np.uint8
    assert np.array_equal(cv.save_png(tmp_path / "f.png"), frame)
    assert np.array_equal(np.asarray(Image.open(tmp_path / "f.png")), frame[..., :3])
    shown = np.asarray(Image.open(io.BytesIO(cv._repr_png_())))
    assert np.array_equal(shown, frame[..., :3])


def test_serving_ends_with_the_link(headless_program, no_display):
    # 0 after a terminate message, 1 when the link just ends.
    with cirrovex.launch(headless_program, window=False, backend="cpu") as cv:
        cv.frame()
    assert cv.returncode == 0
    cv = cirrovex.launch(headless_program, window=False, backend="cpu")
    cv.sock.close()
    assert cv.wait(timeout=30) == 1
    cv.close()


def test_render_mode_jitter_and_order_when_installed(cv):
    if "SubmitRenderMode" not in cv.definitions:
        pytest.skip("the program does not install SubmitRenderMode yet")
    cv.set_window_size(64, 64)
    cv.submit_transfer_function(TRANSFER)
    cv.submit_byte_volume(test_volume())
    composite = cv.frame()
    for mode in ("MaximumIntensity", "Shaded", "Composite"):
        assert cv.set_render_mode(mode) == 1
        assert cv.state()["RenderMode"] == mode
        assert np.array_equal(cv.frame(), composite) == (mode == "Composite"), mode
    assert cv.set_jitter(True) == 1 and cv.state()["Jitter"] is True
    assert not np.array_equal(cv.frame(), composite)
    assert cv.set_jitter(False) == 1 and np.array_equal(cv.frame(), composite)
    # Front to back at start; back to front within a level of it.
    assert cv.state()["CompositingOrder"] == "FrontToBack"
    assert cv.set_compositing_order("BackToFront") == 1
    assert cv.state()["CompositingOrder"] == "BackToFront"
    assert np.abs(cv.frame().astype(int) - composite.astype(int)).max() <= 1
    with pytest.raises(cirrovex.ArgumentError):
        cv.set_compositing_order("backToFront")


@pytest.mark.parametrize("axes, message", [
    (np.eye(2), "3 x 3"),
    (np.eye(3).ravel(), "3 x 3"),
    ("RAS", "numbers"),
    ([[1, 1, 0], [0, 0, 0], [0, 0, 1]], "not independent"),
    ([[1, 0, 0], [0, 0, 0], [0, 0, 1]], "not independent"),
    ([[1, 0, 0], [0, np.nan, 0], [0, 0, 1]], "finite"),
    # Finite as a double, but not as the single-precision value the program reads.
    ([[1e300, 0, 0], [0, 1, 0], [0, 0, 1]], "finite"),
])
def test_bad_orientations_raise_and_change_nothing(cv, axes, message):
    assert cv.set_orientation(np.diag([-1, 1, 1])) == 1
    with pytest.raises(cirrovex.ArgumentError, match=message):
        cv.set_orientation(axes)
    assert cv.state()["Orientation"] == [[-1, 0, 0], [0, 1, 0], [0, 0, 1]]


def test_an_orientation_names_the_sides_and_leaves_the_frame_alone(cv):
    cv.set_window_size(48, 40)
    cv.submit_transfer_function(TRANSFER)
    cv.submit_byte_volume(test_volume())
    before = cv.frame()
    # An affine's 3 x 3 part, voxel sizes and all: x left, y superior, z anterior.
    assert cv.set_orientation([[-2, 0, 0], [0, 0, 3], [0, 0.5, 0]]) == 1
    assert cv.state()["Orientation"] == [[-1, 0, 0], [0, 0, 1], [0, 1, 0]]
    assert np.array_equal(cv.frame(), before)
    # Named views follow it.
    assert np.allclose(cv.orientation, [[-1, 0, 0], [0, 0, 1], [0, 1, 0]])
    cv.set_named_view("anterior")
    assert np.allclose(cv.state()["ViewRotation"],
                       cirrovex.view_rotation("anterior", cv.orientation), atol=1e-4)


def test_a_large_send_waits_for_a_busy_program(cv, paused):
    """After a reply has been read, a volume sent while the program is busy
    (here: stopped for a second) waits for it instead of failing."""
    assert cv.state()["VolumeDimensions"] == []
    volume = np.zeros((256, 256, 256), np.uint8)  # far more than the socket buffers hold
    with paused(cv.process):
        done = threading.Event()
        error = []

        def send():
            try:
                cv.send_call("SubmitByteVolume", volume)
            except Exception as e:  # noqa: BLE001 - reported below
                error.append(e)
            done.set()

        threading.Thread(target=send, daemon=True).start()
        assert not done.wait(1.5)  # still sending: the program is stopped
    assert done.wait(30) and not error, error
    assert cv.read_reply() == 1
