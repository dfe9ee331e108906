"""The extended window's frame loop: reduced frames while the user drags and the full frame,
equal to GetFrame[]'s, once they stop; a window never larger than the screen; a long frame
for GetFrame[] that an abort stops (Abort[], state unchanged) and Escape ends at once; the
title while a volume arrives slowly."""
import subprocess
import time

import numpy as np
import pytest
from wolframclient.language import wl
from wolframclient.serializers import export

from .extended_peer import GET_FRAME, GET_STATE, VOLUME, WINDOW_SIZE, state
from .raw_peer import ABORT, call_frame, poll, shot_when, window_of


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[1])


def window_size(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True, check=True).stdout
    geometry = dict(line.split("=") for line in out.split())
    return int(geometry["WIDTH"]), int(geometry["HEIGHT"])


def test_the_full_frame_after_a_drag_is_the_still_frame(start, display):
    # A budget of 1 ms makes every frame of a moving view a reduced one.
    p = start(switches=("--extended", "--frame-stats", "--frame-budget=1"))
    p.connect()
    assert p.ask(WINDOW_SIZE, [320, 240]) == 1
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    # 19 motion events in one go: frames render the newest state, never one per event.
    moves = []
    for x in range(165, 260, 5):
        moves += ["mousemove", "--window", window, str(x), str(x - 40)]
    subprocess.run(["xdotool", "mousemove", "--window", window, "160", "120", "mousedown", "1",
                    *moves], check=True)
    # The last motion event applied: every step of 5 pixels turns by 1 degree.
    deadline = time.monotonic() + 20
    while state(p)["ViewRotation"] != (19.0, 19.0, 0.0) and time.monotonic() < deadline:
        time.sleep(0.05)
    # With the button still down the window shows reduced frames; GetFrame[] never does.
    frame = p.ask(GET_FRAME)
    assert frame.shape == (240, 320, 4)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    assert p.ask(GET_FRAME).tobytes() == frame.tobytes()
    rgb = frame[..., :3]
    shot = shot_when(window, lambda s: s.shape == rgb.shape and np.array_equal(s, rgb))
    assert np.array_equal(shot, rgb)

    assert p.proc.poll() is None, p.proc.stderr.read().decode()[-2000:]
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
    assert p.wait() == 0
    lines = p.proc.stderr.read().decode().splitlines()
    kinds = [line.split()[-2] for line in lines if line.startswith("cirrovex-frame-stats")]
    assert "reduced" in kinds and kinds[-1] in ("full", "reuse"), kinds
    assert kinds.count("reduced") < 10, kinds


@pytest.mark.parametrize("switches", [("--extended",), ("--headless",)],
                         ids=["window", "headless"])
def test_an_abort_stops_a_long_frame_and_leaves_the_state(start, display, switches):
    p = start(switches=switches)
    p.connect()
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid) if switches == ("--extended",) else None
    assert p.ask(WINDOW_SIZE, [8192, 8192]) == 1
    if window:
        # The window stays within the screen; the frames of calls keep the size asked for.
        sw, sh = screen_size()
        time.sleep(0.5)
        w, h = window_size(window)
        assert w <= sw and h <= sh
    before = state(p)
    assert before["WindowSize"] == (8192, 8192)

    p.call(GET_FRAME)
    time.sleep(0.5)
    p.message(ABORT)
    assert p.recv() == wl.Abort()
    assert p.ask(GET_STATE) == p.ask(GET_STATE)
    assert state(p) == before

    if window:
        # Escape ends the program in the middle of such a frame.
        p.call(GET_FRAME)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
        assert p.wait(timeout=10) == 0


def window_title(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                          check=True).stdout.strip()


def title_when(window, predicate, timeout=20):
    return poll(lambda: window_title(window), predicate, timeout, pause=0.05)


@pytest.mark.parametrize("switches", [("--extended",), ()], ids=["extended", "plain"])
def test_the_title_says_receiving_while_a_volume_arrives(start, display, switches):
    p = start(switches=switches)
    p.connect()
    assert p.ask(0, VOLUME) == 1
    window = window_of(p.proc.pid)
    # The extended title says the render state once the first frame is drawn.
    base = title_when(window, lambda t: "(" not in t and (":" in t) == bool(switches))
    # A volume that arrives slowly: 40% of the call, then a pause, then the rest.
    volume = np.zeros((64, 64, 64), np.uint8)
    call = call_frame(0, volume)
    payload = len(export(wl.CallPacket(0, [volume]), target_format="wxf"))
    cut = len(call) * 2 // 5
    p.send(call[:cut])
    if switches:
        # The percentage of the frame's payload in: the frame's head is not part of it.
        percent = (cut - (len(call) - payload)) * 100 // payload
        expected = f"{base} (receiving {percent}%)"
        assert title_when(window, lambda t: t == expected) == expected
    else:
        time.sleep(1.0)
        assert window_title(window) == "Cirrovex"
    p.send(call[cut:])
    assert p.recv() == 1
    assert title_when(window, lambda t: "receiving" not in t) == base
