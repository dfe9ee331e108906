"""The real cirrovex driven through the Python client under the test run's X
server: calls before and after the window opens, each call's effect in the
window against cirrovex-frame's picture of the same state, the device report,
link messages, and a program that dies."""
import os
import pathlib
import subprocess
import sys
import time
import types

import numpy as np
import pytest
from client_scenes import TRANSFER, differences, test_volume
from PIL import Image

import cirrovex

DEVICE_KEYS = [
    "DeviceName", "TotalGlobalMemory", "SharedMemoryPerBlock", "RegistersPerBlock", "WarpSize",
    "MemoryPitch", "ThreadsPerBlock", "MaximalThreadDimensions", "MaximalGridSize",
    "TotalConstantMemory", "Major", "Minor", "ClockRate", "TextureAlignment", "DeviceOverlap",
    "MultiProcessorCount"]


def assert_shows(window, scene, what):
    """The window shows cirrovex-frame's picture of the scene: exactly while
    the view is not turned. Once turned, the window's view matrix comes from
    OpenGL's single-precision rotations and cirrovex-frame's from double
    precision, so a few rays (at most one pixel in a thousand) may differ."""
    expected = scene.picture()
    exact = not scene.rotation.any()

    def close(shot):
        pixels, most = differences(shot, expected)
        return pixels == 0 or (not exact and pixels <= expected[..., 0].size // 1000)
    shot = window.shows(close)
    pixels, most = differences(shot, expected)
    assert close(shot), (f"after {what}: {pixels} pixels differ from cirrovex-frame's picture, "
                         f"by up to {most}")


def test_calls_before_the_volume_are_answered_and_its_reply_comes_before_the_window(
        program, scene, server_grab, window_of):
    with cirrovex.launch(program, backend="cpu", timeout=30) as cv:
        assert cv.submit_background(0.1, 0.2, 0.3) == 1
        assert len(cv.cuda_device_properties()) == 1
        assert cv.submit_transfer_function(TRANSFER) == 1
        assert cv.submit_volume_motion([0, 0.5, 0, 2, -3, 0]) == 1
        assert cv.submit_view_matrix(np.eye(4)) == 1
        scene.background, scene.tf = (0.1, 0.2, 0.3), TRANSFER
        scene.motion([0, 0.5, 0, 2, -3, 0])
        # While the X server serves no one else, no window can open: the
        # answer must come all the same.
        grab = server_grab()
        scene.volume = test_volume()
        assert cv.submit_byte_volume(scene.volume) == 1
        grab.release()
        window = window_of(cv.process)
        assert_shows(window, scene, "the calls before the volume")


def test_each_call_shows_in_the_window(program, scene, window_of, paused):
    with cirrovex.launch(program, backend="cpu", timeout=30) as cv:
        scene.volume = test_volume()
        assert cv.submit_byte_volume(scene.volume) == 1
        window = window_of(cv.process)
        assert_shows(window, scene, "the first volume")
        steps = [
            ("a transfer function", lambda: cv.submit_transfer_function(TRANSFER.astype(float)),
             lambda: setattr(scene, "tf", TRANSFER)),
            ("a background", lambda: cv.submit_background(0.9, 0.8, 0.2),
             lambda: setattr(scene, "background", (0.9, 0.8, 0.2))),
            ("a move", lambda: cv.submit_volume_motion([0.3, -0.2, 1, 0, 0, 0]),
             lambda: scene.motion([0.3, -0.2, 1, 0, 0, 0])),
            ("a clipping box", lambda: cv.submit_clipping_box([[-0.5, 1], [-1, 0.25], [-0.8, 0.9]]),
             lambda: setattr(scene, "clip", [-0.5, 1, -1, 0.25, -0.8, 0.9])),
            ("a motion", lambda: cv.submit_volume_motion([0.3, -0.2, 1, 3, 4, 1]),
             lambda: scene.motion([0.3, -0.2, 1, 3, 4, 1])),
            ("the same motion again", lambda: cv.submit_volume_motion([0.3, -0.2, 1, 3, 4, 1]),
             lambda: scene.motion([0.3, -0.2, 1, 3, 4, 1])),
            ("a view matrix", lambda: cv.submit_view_matrix(np.arange(16.0).reshape(4, 4)),
             lambda: None),
            ("a second volume", lambda: cv.submit_byte_volume(test_volume((24, 40, 56), seed=1)),
             lambda: setattr(scene, "volume", test_volume((24, 40, 56), seed=1))
             or setattr(scene, "clip", None)),    # a new volume brings its own box
            ("a clipping box", lambda: cv.submit_clipping_box([[0, 1], [-1, 1], [-0.5, 0.5]]),
             lambda: setattr(scene, "clip", [0, 1, -1, 1, -0.5, 0.5])),
        ]
        for what, call, expect in steps:
            assert call() == 1, what
            expect()
            assert_shows(window, scene, what)
        # An abort right behind a call: the answer says so, the values were
        # applied, and the next call is answered as usual.
        with paused(cv.process):
            cv.send_call("SubmitVolumeMotion", [0, 0, 0, 0, 0, 6])
            cv.abort()
        assert cv.read_reply() is cirrovex.Aborted
        scene.motion([0, 0, 0, 0, 0, 6])
        assert_shows(window, scene, "an aborted motion")
        assert cv.submit_background(0, 0, 0) == 1
        scene.background = (0, 0, 0)
        assert_shows(window, scene, "the call after the abort")
    assert cv.returncode is not None     # the context manager ended the program


def test_device_properties_on_the_cpu_backend(program):
    with cirrovex.launch(program, backend="cpu") as cv:
        devices = cv.cuda_device_properties()
    assert len(devices) == 1
    device = devices[0]
    assert list(device) == DEVICE_KEYS
    # What the program sends is checked on the wire in tests/link; here, that
    # the client turns the rules into one dict per device, in order.
    assert isinstance(device["MaximalGridSize"], list)


@pytest.mark.parametrize("protocol", ["Pipes", "TCPIP", "Local"])
def test_every_protocol_without_a_device(program, protocol, paused):
    # No device: the report is empty, and once the link has ended with a
    # terminate message the program cannot start a viewer and ends with 0.
    cv = cirrovex.launch(program, protocol=protocol, backend="none", timeout=30,
                         functions="plain")
    try:
        assert len(cv.definitions) == 7
        assert cv.cuda_device_properties() == []
        with paused(cv.process):
            cv.send_call("SubmitBackground", 1, 1, 1)
            cv.interrupt()
        assert cv.read_reply() is cirrovex.Aborted
        cv.detach()
        assert cv.wait(timeout=20) == 0
    finally:
        cv.close()


def test_terminate_leaves_the_window_to_the_user(program, window_of):
    with cirrovex.launch(program, backend="cpu", timeout=30) as cv:
        assert cv.submit_byte_volume(test_volume()) == 1
        window_of(cv.process)
        cv.terminate()
        with pytest.raises(cirrovex.CirrovexError, match="terminated"):
            cv.submit_background(1, 1, 1)
        with pytest.raises(subprocess.TimeoutExpired):
            cv.wait(timeout=1)
    assert cv.returncode is not None


def test_a_program_that_cannot_open_its_window_is_reported_with_its_stderr(program):
    # A display that no server serves: the client cannot tell before the window opens.
    with cirrovex.launch(program, backend="cpu", env={"DISPLAY": ":4711"}, timeout=30) as cv:
        # The volume's answer comes before the viewer starts, and fails.
        assert cv.submit_byte_volume(test_volume()) == 1
        with pytest.raises(cirrovex.ProgramDied, match="(?s)status 1 .*display") as e:
            cv.submit_background(1, 1, 1)
    assert e.value.returncode == 1


def test_the_frame_is_what_the_window_shows(program, window_of):
    with cirrovex.launch(program, backend="cpu", timeout=30) as cv:
        if "GetFrame" not in cv.definitions:
            pytest.skip("the program does not install the extended functions yet")
        cv.submit_transfer_function(TRANSFER)
        cv.submit_byte_volume(test_volume())
        window = window_of(cv.process)
        # Exactly, until the view turns: then the window's matrix comes from
        # OpenGL's single-precision rotations and the frame's may not, so a
        # few rays (at most one pixel in a thousand) may differ.
        for what, call, exact in [
                ("the first volume", lambda: 1, True),
                ("a new size", lambda: cv.set_window_size(300, 200), True),
                ("a turned view", lambda: cv.set_view((10, 25, 0), (0, 0, -3.5)), False)]:
            assert call() == 1

            def close(shot):
                pixels, most = differences(shot, frame[..., :3])
                return pixels == 0 or (not exact and pixels <= shot[..., 0].size // 1000)
            frame = cv.frame()
            shot = window.shows(close)
            assert close(shot), f"{what}: {differences(shot, frame[..., :3])} (pixels, most)"
        assert frame.shape == (200, 300, 4)


def test_view_from_the_command_line_opens_the_window(program, tmp_path, window_of):
    # A float volume with its own spacing, from a named view: the window shows
    # what --png renders (a turned view's matrix comes from OpenGL in the
    # window: at most a pixel in a thousand may differ).
    volume = test_volume().astype(np.float32) * 0.5 - 20
    np.save(tmp_path / "v.npy", volume)
    env = {**os.environ, "CIRROVEX_PROGRAM": program, "CIRROVEX_BACKEND": "cpu"}
    options = ["--preset", "ct-soft-tissue", "--window", "-20,80", "--spacing", "2,1,1"]
    command = [sys.executable, "-m", "cirrovex", "view", str(tmp_path / "v.npy"), *options]
    subprocess.run([*command, "--png", str(tmp_path / "v.png")], env=env, check=True,
                   timeout=120)
    expected = np.asarray(Image.open(tmp_path / "v.png"))
    view = subprocess.Popen(command, env=env)
    try:
        for _ in range(300):
            children = pathlib.Path(f"/proc/{view.pid}/task/{view.pid}/children").read_text().split()
            if children:
                break
            time.sleep(0.1)
        # The window is the program's, a child of the command.
        window = window_of(types.SimpleNamespace(pid=int(children[0])))
        def close(s):
            return s.shape == expected.shape and differences(s, expected)[0] <= s[..., 0].size // 1000
        shot = window.shows(close)
        assert close(shot), differences(shot, expected)
        subprocess.run(["xdotool", "key", "--window", window.id, "Escape"], timeout=30)
        assert view.wait(timeout=30) == 0
    finally:
        if view.poll() is None:
            view.kill()
