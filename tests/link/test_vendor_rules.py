"""The link rules of the vendor's library, which ours enforces, through the real program in
each place it reads calls: serving before a volume, the viewer's idle pass, and headless.
MLGetNext moves on (so nothing peeks past a call's arguments), every packet that is not
answered is skipped before the next one is read, and an error stays until cleared: after
each case the program must still answer the next call."""
import numpy as np
import pytest
from wolframclient.language import wl

from .raw_peer import ABORT, FAILED, call_frame, expression_frame, message_frame, window_of

CUBE = (np.indices((8, 8, 8)).sum(0) * 9 % 256).astype(np.uint8)
BACKGROUND = 5
DEVICES = 6


def more_after_the_arguments(p):
    # Whatever follows the argument list is skipped with the rest of the packet.
    p.send(expression_frame(wl.CallPacket(BACKGROUND, [0.1, 0.2, 0.3], wl.extra, [1, 2])))
    assert p.recv() == 1
    p.send(expression_frame(wl.CallPacket(DEVICES, [], wl.extra)))
    assert len(p.recv()) >= 1


def packets_that_are_not_calls(p):
    p.send(expression_frame(wl.EvaluatePacket(wl.f(1, [2, 3], "text"))) +
           expression_frame(wl.EnterTextPacket("1+1")) + expression_frame(wl.Plus(1, 1)))
    assert p.nothing_arrives(0.5)


def failed_gets(p):
    assert p.ask(BACKGROUND, 0.1, "g", 0.3) == FAILED  # a string where a real is read
    p.send(expression_frame(wl.CallPacket("one", [])))  # an index that is no integer
    assert p.recv() == FAILED
    p.send(expression_frame(wl.CallPacket(DEVICES)))  # no argument list at all
    assert p.recv() == FAILED


def abort_during_a_call(p):
    p.send(call_frame(BACKGROUND, 0.0, 1.0, 0.0) + message_frame(ABORT))
    assert p.recv() == wl.Abort()


CASES = [more_after_the_arguments, packets_that_are_not_calls, failed_gets, abort_during_a_call]


@pytest.fixture(params=["serving", "viewer", "headless"])
def program(request, start):
    if request.param == "headless":
        p = start(switches=("--headless",), display="")
        p.connect()
        return p
    request.getfixturevalue("display")
    p = start(backend="cpu")
    p.connect()
    if request.param == "viewer":
        assert p.ask(0, CUBE) == 1
        window_of(p.proc.pid)
    return p


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.__name__)
def test_the_next_call_is_answered_after(program, case):
    case(program)
    assert program.ask(BACKGROUND, 0.2, 0.4, 0.6) == 1
    assert program.ask(0, CUBE) == 1
    assert program.ask(BACKGROUND, 0.6, 0.4, 0.2) == 1
