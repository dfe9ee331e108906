"""Calls while the viewer runs: refused calls leave the picture as it was, an abort still
applies the values, a terminate message stops all reading, and the device report."""
import os
import subprocess

import numpy as np
import pytest
from wolframclient.language import wl

from .raw_peer import (ABORT, FAILED, INTERRUPT, TERMINATE, call_frame, expression_frame,
                      message_frame, settled_screenshot, shot_when, window_of)

CUBE = (np.indices((24, 24, 24)).sum(0) * 4 % 256).astype(np.uint8)


@pytest.fixture
def viewer(start, display):
    """A program showing a cube, its window and the window's picture."""
    p = start(backend="cpu")
    p.connect()
    assert p.ask(0, CUBE) == 1
    window = window_of(p.proc.pid)
    return p, window


def corner(shot):
    return tuple(int(c) for c in shot[2, 2])


def corner_becomes(window, colour):
    return corner(shot_when(window, lambda shot: corner(shot) == colour)) == colour


BAD_CALLS = [
    ("index 7", 7, ()),
    ("index -1", -1, ()),
    ("background with two of three", 5, (0.5, 0.5)),
    ("volume with no argument", 0, ()),
    ("device report with an argument", 6, (1,)),
    ("volume of depth 2", 0, (np.ones((4, 4), np.uint8),)),
    ("volume of depth 4", 0, (np.ones((2, 2, 2, 2), np.uint8),)),
    ("empty volume", 0, ([[[], []]],)),
    ("volume of strings", 0, ([[["a"]]],)),
    ("transfer function n x 3", 1, (np.ones((3, 3), np.float32),)),
    ("transfer function of no entries", 1, ([],)),
    ("transfer function flat", 1, (np.ones(4),)),
    ("clipping box 2 x 3", 2, (np.zeros((2, 3)),)),
    ("clipping box 3 x 2 x 1", 2, (np.zeros((3, 2, 1)),)),
    ("view matrix 3 x 3", 3, (np.eye(3),)),
    ("view matrix of symbols", 3, ([[wl.a] * 4] * 4,)),
    ("motion of five", 4, (np.ones(5),)),
    ("motion of seven", 4, (np.ones(7),)),
    ("motion 2 x 3", 4, (np.ones((2, 3)),)),
    ("background of a string", 5, (0.1, "g", 0.3)),
]


def test_refused_calls_answer_failed_and_leave_the_picture(viewer):
    p, window = viewer
    before = settled_screenshot(window)
    for what, index, args in BAD_CALLS:
        assert p.ask(index, *args) == FAILED, what
    after = settled_screenshot(window)
    assert np.array_equal(before, after)
    # Still serving: a good call shows.
    assert p.ask(5, 1.0, 0.0, 0.0) == 1
    assert corner_becomes(window, (255, 0, 0))


def test_a_view_matrix_changes_nothing(viewer):
    p, window = viewer
    before = settled_screenshot(window)
    assert p.ask(3, np.diag([2.0, 0.5, 1.0, 1.0])) == 1
    assert np.array_equal(settled_screenshot(window), before)


def test_an_abort_right_behind_a_call_still_applies_it(viewer):
    p, window = viewer
    p.send(call_frame(5, 0.0, 1.0, 0.0) + message_frame(ABORT))
    assert p.recv() == wl.Abort()
    assert corner_becomes(window, (0, 255, 0))
    assert p.ask(5, 0.0, 0.0, 1.0) == 1
    assert corner_becomes(window, (0, 0, 255))
    # An interrupted device report still answers with the devices.
    p.send(call_frame(6) + message_frame(INTERRUPT))
    assert len(p.recv()) == 1


def test_a_packet_that_is_not_a_call_gets_no_reply(viewer):
    p, _ = viewer
    p.send(expression_frame(wl.EnterTextPacket("1+1")) + expression_frame(wl.Plus(1, 1)) + call_frame(6))
    assert len(p.recv()) == 1


def test_after_terminate_nothing_more_is_read(viewer):
    p, window = viewer
    before = settled_screenshot(window)
    p.send(message_frame(TERMINATE) + call_frame(5, 1.0, 1.0, 0.0))
    assert p.nothing_arrives(1.0)
    assert np.array_equal(settled_screenshot(window), before)
    assert p.proc.poll() is None
    # The window stays until its user closes it; the process is gone before the key's
    # release reaches the window.
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
    assert p.wait() == 0


KEYS = ["DeviceName", "TotalGlobalMemory", "SharedMemoryPerBlock", "RegistersPerBlock", "WarpSize",
        "MemoryPitch", "ThreadsPerBlock", "MaximalThreadDimensions", "MaximalGridSize",
        "TotalConstantMemory", "Major", "Minor", "ClockRate", "TextureAlignment", "DeviceOverlap",
        "MultiProcessorCount"]


def test_device_properties_on_the_cpu(start):
    p = start(backend="cpu")
    p.connect()
    devices = p.ask(6)
    assert len(devices) == 1
    rules = devices[0]
    assert [r.head for r in rules] == [wl.Rule] * 16
    assert [r.args[0] for r in rules] == KEYS  # strings, not symbols
    props = {r.args[0]: r.args[1] for r in rules}
    assert props["DeviceName"].startswith("CPU")
    # The host's memory, beyond 32 bits on any machine that builds this, arrives whole.
    assert props["TotalGlobalMemory"] == os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    for key in ("MaximalThreadDimensions", "MaximalGridSize"):
        assert len(props[key]) == 3 and all(isinstance(int(v), int) for v in props[key])
    assert all(isinstance(props[k], int) for k in KEYS if k not in
               ("DeviceName", "MaximalThreadDimensions", "MaximalGridSize"))


def test_device_properties_without_a_device(start):
    p = start(backend="none")
    p.connect()
    assert p.ask(6) == ()


def test_escape_runs_the_clean_up_that_closes_the_link(start, display, tmp_path):
    # Closing a listening Unix-socket link removes its socket file: the file
    # is gone only if the clean-up ran before the process ended.
    path = tmp_path / "link"
    p = start(backend="cpu", listen_path=path)
    p.connect()
    assert path.exists()
    assert p.ask(0, CUBE) == 1
    window = window_of(p.proc.pid)
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
    assert p.wait() == 0
    assert not path.exists()
