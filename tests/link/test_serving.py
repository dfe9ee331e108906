"""Serving before the viewer: calls answered in turn, the volume's reply before the window,
the refusal of a resume packet, link messages, the end of the link and the exit statuses."""
import numpy as np
from wolframclient.language import wl

from .raw_peer import (ABORT, FAILED, TERMINATE, as_received, call_frame, expression_frame, has_window,
                      message_frame, window_of)

VOLUME = (np.indices((16, 16, 16)).sum(0) * 5 % 256).astype(np.uint8)


def test_calls_before_the_volume_are_answered_and_serving_goes_on(start):
    p = start(backend="none")
    p.connect()
    assert p.ask(5, 0.1, 0.2, 0.3) == 1
    assert p.ask(6) == ()
    assert p.ask(4, [0.0, 0.0, 0.0, 1.0, 2.0, 3.0]) == 1
    assert p.ask(9) == FAILED
    assert p.ask(5, 0.0, 0.0, 0.0) == 1


def test_a_volume_without_a_device_is_refused_and_the_viewer_says_why(start):
    p = start(backend="none")
    p.connect()
    # Nothing can be stored: $Failed; serving ends all the same, and the
    # viewer reports the missing device instead of opening a window.
    assert p.ask(0, VOLUME) == FAILED
    assert p.wait() == 1
    assert "Cirrovex: no (free) devices supporting CUDA.\n" in p.stderr_text()
    assert not has_window(p.proc.pid)


def test_the_volume_reply_comes_before_any_window(start):
    # No X server at that name: the window can never open, yet the reply arrives.
    p = start(backend="cpu", display=":4711")
    p.connect()
    assert p.ask(0, VOLUME) == 1
    # Only now does the program go for its window, and there is none to be had.
    assert p.wait() != 0


def test_the_viewer_opens_once_the_volume_is_in(start, display):
    p = start(backend="cpu")
    p.connect()
    assert p.ask(5, 0.0, 0.0, 0.0) == 1
    assert not has_window(p.proc.pid)
    assert p.ask(0, VOLUME) == 1
    window_of(p.proc.pid)


def test_an_abort_right_behind_a_call_while_serving(start):
    p = start(backend="none")
    p.connect()
    p.send(call_frame(5, 0.5, 0.5, 0.5) + message_frame(ABORT))
    assert p.recv() == wl.Abort()
    assert p.ask(5, 0.5, 0.5, 0.5) == 1


def refusal(expression):
    me, parent = wl.me, getattr(wl, "$ParentLink")
    return wl.EvaluatePacket(wl.Module(
        [wl.Set(me, parent)],
        wl.CompoundExpression(wl.Set(parent, expression),
                              wl.Message(wl.MessageName(parent, "notfe"), me), me)))


def test_a_resume_packet_is_refused_and_packets_up_to_the_suspend_are_skipped(start):
    p = start(backend="none")
    p.connect()
    link = wl.LinkObject("ParentLink", 3, 2)
    p.send(expression_frame(wl.ResumePacket(link)) + call_frame(5, 1.0, 1.0, 1.0) +
           expression_frame(wl.EnterTextPacket("1+1")) + expression_frame(wl.SuspendPacket()))
    assert p.recv() == as_received(refusal(link))
    # The call inside the resume ... suspend span got no answer; the next one does.
    assert p.ask(6) == ()


def test_a_resume_packet_without_an_expression_keeps_the_link_serving(start):
    p = start(backend="none")
    p.connect()
    p.send(expression_frame(wl.ResumePacket()) + expression_frame(wl.SuspendPacket()))
    assert p.ask(6) == ()


def test_terminate_before_the_volume_ends_with_status_0(start):
    p = start(backend="none")
    p.connect()
    # A kernel that quits sends terminate and closes its end.
    p.message(TERMINATE)
    p.close()
    # The viewer has no device here, so main returns: 0 after a terminate message.
    assert p.wait() == 0
    assert "no (free) devices" in p.stderr_text()


def test_the_link_closing_before_any_volume_ends_with_status_1(start):
    p = start(backend="none")
    p.connect()
    p.close()
    assert p.wait() == 1


def test_the_link_closing_before_any_volume_opens_an_empty_viewer(start, display):
    p = start(backend="cpu")
    p.connect()
    assert p.ask(5, 0.0, 0.5, 0.0) == 1
    p.close()
    window_of(p.proc.pid)
    assert p.proc.poll() is None
