"""The extended program with its window: GetFrame[] is what the window shows, before and
after it opens and after a resize; the reset, mode and jitter keys and the wheel; a burst of calls costs one
frame, where the plain program draws one per call."""
import subprocess
import time

import numpy as np
import pytest
from wolframclient.language import wl

from .extended_peer import (GET_FRAME, GET_STATE, VIEW, VOLUME, WINDOW_SIZE, csv, frame_of,
                            state)
from .frame_counter import FrameCounter
from .raw_peer import (ABORT, FAILED, call_frame, message_frame, settled_screenshot, shot_when,
                       window_of)


def background_shows(window, rgb, timeout=120):
    """True once the window's corner, where the background shows, has the colour `rgb` (0 .. 1,
    to within a step of 8 bits): the frame of the call that set it has been drawn, however long
    it took."""
    want = np.array(rgb) * 255

    def drawn(shot):
        return bool(np.all(np.abs(shot[0, 0].astype(float) - want) <= 1))

    return drawn(shot_when(window, drawn, timeout))


def shows(window, frame):
    """True once the window shows `frame`'s colours (the window has no alpha)."""
    rgb = frame[..., :3]
    shot = shot_when(window, lambda s: s.shape == rgb.shape and np.array_equal(s, rgb))
    return shot.shape == rgb.shape and np.array_equal(shot, rgb)


def test_get_frame_is_the_windows_picture_before_and_after_it_opens(start, display, tmp_path):
    p = start(switches=("--extended",))
    p.connect()
    assert p.ask(WINDOW_SIZE, [120, 90]) == 1
    assert p.ask(VIEW, [0.0, 0.0, 0.0, 0.0, 0.1, -3.5]) == 1
    # No volume and no window yet: the background, at the size the window will open with.
    empty = p.ask(GET_FRAME)
    assert empty.shape == (90, 120, 4) and (empty == [255, 255, 255, 0]).all()

    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    frame = p.ask(GET_FRAME)
    assert np.array_equal(frame, frame_of(tmp_path, (120, 90), "--translation",
                                          csv([0, 0.1, -3.5])))
    assert shows(window, frame)

    # A new size: frames take it at once, the window as soon as the X server grants it.
    assert p.ask(WINDOW_SIZE, [300, 200]) == 1
    frame = p.ask(GET_FRAME)
    assert frame.shape == (200, 300, 4)
    assert shows(window, frame)

    # A turned view: OpenGL rounds the window's view matrix its own way, which here moves a
    # pixel away from cirrovex-frame's picture; the frame read back is still the window's.
    assert p.ask(VIEW, [-39.0, -33.0, 26.0, 0.0, 0.0, -3.5]) == 1
    assert shows(window, p.ask(GET_FRAME))


def test_the_reset_key_and_the_wheel(start, display):
    p = start(switches=("--extended",))
    p.connect()
    assert p.ask(WINDOW_SIZE, [100, 80]) == 1
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    assert p.ask(VIEW, [30.0, 40.0, 0.0, 0.2, 0.0, -4.5]) == 1
    subprocess.run(["xdotool", "key", "--window", window, "r"], check=True)
    deadline = time.monotonic() + 20
    while state(p)["ViewRotation"] != (0.0, 0.0, 0.0) and time.monotonic() < deadline:
        time.sleep(0.1)
    s = state(p)
    assert s["ViewRotation"] == (0.0, 0.0, 0.0) and s["ViewTranslation"] == (0.0, 0.0, -4.0)
    assert shows(window, p.ask(GET_FRAME))

    # X's buttons 4 and 5 are the wheel: GLUT's 3 and 4.
    subprocess.run(["xdotool", "mousemove", "--window", window, "50", "40", "click", "4",
                    "click", "4", "click", "5", "click", "4"], check=True)
    expected = np.float32(-4.0)
    for step in (0.1, 0.1, -0.1, 0.1):
        expected = np.float32(float(expected) + step)
    deadline = time.monotonic() + 20
    while state(p)["ViewTranslation"][2] != float(expected) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert state(p)["ViewTranslation"] == (0.0, 0.0, float(expected))
    assert shows(window, p.ask(GET_FRAME))


def test_the_mode_jitter_and_order_keys(start, display, tmp_path):
    p = start(switches=("--extended",))
    p.connect()
    assert p.ask(WINDOW_SIZE, [100, 80]) == 1
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    back = ["--order", "back-to-front"]
    for keys, expected, frame_args in [
            (["m"], ("MaximumIntensity", False, "FrontToBack"), ["--mode", "mip"]),
            (["m", "j", "b"], ("Shaded", True, "BackToFront"),
             ["--mode", "shaded", "--jitter", *back]),
            (["m", "j"], ("Composite", False, "BackToFront"), back),
            (["b"], ("Composite", False, "FrontToBack"), [])]:
        subprocess.run(["xdotool", "key", "--window", window, *keys], check=True)

        def current():
            s = state(p)
            return (s["RenderMode"], s["Jitter"], s["CompositingOrder"])
        deadline = time.monotonic() + 20
        while current() != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        assert current() == expected
        frame = p.ask(GET_FRAME)
        assert np.array_equal(frame, frame_of(tmp_path, (100, 80), *frame_args)), keys
        assert shows(window, frame)


def test_the_plain_program_has_neither_the_extended_keys_nor_the_wheel(start, display):
    p = start()
    p.connect()
    assert p.ask(4, [0.0, 0.0, 0.0, 3.0, 4.0, 0.0]) == 1  # a turned view, that r would undo
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    before = settled_screenshot(window)
    subprocess.run(["xdotool", "key", "--window", window, "r", "m", "j", "b", "o"],
                   check=True)
    subprocess.run(["xdotool", "mousemove", "--window", window, "50", "40", "click", "4",
                    "click", "5", "click", "5"], check=True)
    assert np.array_equal(settled_screenshot(window), before)
    assert p.ask(GET_STATE) == FAILED  # not installed


# Reduced frames off: on a slow machine a single call would show a reduced frame before the
# full one (test_progressive_window.py), which would make the count depend on the time. On a
# loaded machine a frame may come seconds after its call's answer: each count waits for the
# frame that ends it (its picture in the window, or enough frames), then for quiet, so that
# a frame too many is still seen.
@pytest.mark.parametrize("switches", [(), ("--extended", "--frame-budget=0")],
                         ids=["plain", "extended"])
def test_a_burst_of_calls_is_answered_in_order_and_drawn_once_when_extended(start, display,
                                                                            switches):
    p = start(switches=switches)
    p.connect()
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    counter = FrameCounter(window)
    try:
        assert background_shows(window, (1.0, 1.0, 1.0))  # the first frame
        counter.settled()
        # One call, one frame: how many changes one frame makes.
        first = counter.poll()
        assert p.ask(5, 0.0, 0.0, 1.0) == 1
        assert background_shows(window, (0.0, 0.0, 1.0))
        per_frame = counter.settled() - first
        assert per_frame >= 1

        # A burst in one write: backgrounds, device reports and refused calls, in turn.
        burst, expected = [], []
        for i in range(30):
            burst += [call_frame(5, i / 30, 0.5, 0.25), call_frame(6), call_frame(5, 1.0)]
            expected += [1, "devices", FAILED]
        start_count = counter.poll()
        p.send(b"".join(burst))
        answers = [p.recv() for _ in expected]
        assert ["devices" if isinstance(a, tuple) else a for a in answers] == expected
        if switches:  # the burst's last background
            assert background_shows(window, (float(np.float32(29 / 30)), 0.5, 0.25))
        else:  # as many frames as the check below asks for
            counter.wait_until(lambda n: n - start_count >= len(expected) * 2 / 3 * per_frame)
        frames = (counter.settled() - start_count) / per_frame
    finally:
        counter.close()
    if switches:
        assert frames == 1, f"{frames} frames for the burst"
        # The one frame shows the burst's last background.
        assert state(p)["Background"] == (float(np.float32(29 / 30)), 0.5, 0.25)
        assert shows(window, p.ask(GET_FRAME))
    else:
        assert frames >= len(expected) * 2 / 3, f"only {frames} frames for {len(expected)} calls"


def test_an_abort_in_a_burst_meets_only_the_call_before_it(start, display):
    p = start(switches=("--extended",))
    p.connect()
    assert p.ask(0, VOLUME) == 1
    window_of(p.proc.pid)
    p.send(call_frame(5, 0.0, 1.0, 0.0) + message_frame(ABORT) + call_frame(5, 0.0, 0.0, 1.0) +
           call_frame(6) + message_frame(ABORT) + call_frame(5, 1.0, 1.0, 1.0))
    assert p.recv() == wl.Abort()
    assert p.recv() == 1
    assert isinstance(p.recv(), tuple)  # the device report does not look at aborts
    assert p.recv() == 1
    # The aborted call's values still apply; the last call's too.
    assert state(p)["Background"] == (1.0, 1.0, 1.0)
