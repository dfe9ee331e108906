"""Serving headless: no X server, no window; calls are answered before and after a volume
until the link ends, with exit status 0 after a terminate message and 1 otherwise."""
import numpy as np
from wolframclient.language import wl

from .extended_peer import GET_FRAME, GET_STATE, VOLUME, WINDOW_SIZE, state
from .raw_peer import FAILED, TERMINATE, as_received, expression_frame
from .test_serving import refusal


def test_serves_frames_before_and_after_a_volume_and_ends_0_after_terminate(start):
    p = start(switches=("--headless",), display="")  # no X server to be had
    p.connect()
    assert p.ask(WINDOW_SIZE, [64, 48]) == 1
    empty = p.ask(GET_FRAME)
    assert empty.shape == (48, 64, 4) and (empty == [255, 255, 255, 0]).all()
    assert p.ask(0, VOLUME) == 1
    # A volume does not end serving: calls go on being answered.
    frame = p.ask(GET_FRAME)
    assert frame.shape == (48, 64, 4) and not np.array_equal(frame, empty)
    assert p.ask(0, VOLUME[:, ::2, :]) == 1
    assert state(p)["VolumeDimensions"] == (24, 14, 32)
    p.message(TERMINATE)
    p.close()
    assert p.wait() == 0
    assert p.stderr_text() == ""


def test_the_link_ending_ends_it_with_status_1(start):
    p = start(switches=("--headless",), display="")
    p.connect()
    assert p.ask(0, VOLUME) == 1
    p.close()
    assert p.wait() == 1


def test_a_resume_packet_is_refused_as_while_serving(start):
    p = start(switches=("--headless",), display="")
    p.connect()
    link = wl.LinkObject("ParentLink", 3, 2)
    p.send(expression_frame(wl.ResumePacket(link)) + expression_frame(wl.SuspendPacket()))
    assert p.recv() == as_received(refusal(link))
    assert p.ask(GET_STATE)[0] == wl.Rule("Density", 0.05000000074505806)


def test_without_a_device_it_says_so_and_goes_on_serving(start):
    p = start(backend="none", switches=("--headless",), display="")
    p.connect()
    assert p.ask(0, VOLUME) == FAILED
    assert p.ask(GET_FRAME) == FAILED
    assert state(p)["VolumeDimensions"] == ()
    p.message(TERMINATE)
    assert p.wait() == 0
    assert "Cirrovex: no (free) devices supporting CUDA.\n" in p.stderr_text()
