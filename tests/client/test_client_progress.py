"""The bar a large call shows while it goes out and the program takes it in:
when it is shown (asked for, or someone watching), without tqdm, and the
answers unchanged by it."""
import sys

import numpy as np
import pytest

import cirrovex
import cirrovex.progress

VOLUME = np.arange(64 ** 3, dtype=np.uint64).astype(np.uint8).reshape(64, 64, 64)


@pytest.fixture
def small_calls_are_large(monkeypatch):
    """A 64^3 volume counts as large, goes out in pieces and shows its bar at once."""
    monkeypatch.setattr(cirrovex.progress, "LARGE_CALL", 1 << 16)
    monkeypatch.setattr(cirrovex.progress, "PIECE", 1 << 14)
    monkeypatch.setattr(cirrovex.progress, "DELAY", 0.0)


@pytest.mark.parametrize("setting, watched, tqdm_installed, shown", [
    (True, False, True, True),     # asked for
    (None, True, True, True),      # someone at a terminal or in a notebook
    (None, False, True, False),    # a script's output: quiet
    (False, True, True, False),    # turned off
    (True, False, False, False),   # no tqdm: no bar and no error
])
def test_a_large_call_shows_a_bar_when_wanted(fake_program, fake_log, small_calls_are_large,
                                              monkeypatch, capsys, setting, watched,
                                              tqdm_installed, shown):
    pytest.importorskip("tqdm")
    monkeypatch.setattr(cirrovex.progress, "interactive", lambda: watched)
    if not tqdm_installed:
        monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    with cirrovex.launch(fake_program, window=False, progress=setting) as cv:
        capsys.readouterr()
        assert cv.submit_byte_volume(VOLUME) == 1
        # A small call after it shows nothing of its own.
        assert cv.submit_background(0.5, 0.5, 0.5) == 1
        err = capsys.readouterr().err
    assert ("SubmitByteVolume" in err) == shown, err
    assert "SubmitBackground" not in err
    # The volume arrived whole, in the same frame as without the bar.
    docs = fake_log()
    assert len(docs) == 2 and VOLUME.tobytes() in docs[0]


def test_the_bar_stays_while_the_program_takes_the_call_in(fake_program, small_calls_are_large,
                                                          monkeypatch, capsys):
    pytest.importorskip("tqdm")
    monkeypatch.setattr(cirrovex.progress, "DELAY", 0.3)
    monkeypatch.setenv("FAKE_MODE", "slow")  # each answer a second late
    with cirrovex.launch(fake_program, window=False, progress=True) as cv:
        capsys.readouterr()
        cv.send_call("SubmitByteVolume", VOLUME)
        cv.send_call("SubmitBackground", 0.0, 0.0, 0.0)
        # Sending was quick: the bar shows while the client waits for the answer.
        assert cv.read_reply() == 1
        assert cv._call_progress is None
        assert cv.read_reply() == 1
        err = capsys.readouterr().err
    assert "SubmitByteVolume: the program takes it in" in err, err
