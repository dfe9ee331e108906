"""TCPIP links prove the link secret: the client hands a fresh secret to the
program it launches (in the environment only) and refuses a peer that
cannot prove it, before sending it anything."""
import pytest

import cirrovex
from cirrovex.link_auth import LinkAuthError


@pytest.mark.parametrize("mode", ["impostor", "guesser"])
def test_a_peer_that_cannot_prove_the_secret_is_refused_and_sent_nothing(
        fake_program, fake_log, monkeypatch, mode):
    monkeypatch.setenv("FAKE_MODE", mode)
    with pytest.raises(LinkAuthError, match="could not prove the link secret"):
        with cirrovex.launch(fake_program, protocol="TCPIP") as cv:
            cv.submit_background(1, 0, 0)
    assert fake_log() == []


def test_the_secret_goes_to_the_program_in_its_environment_only(fake_program, monkeypatch):
    monkeypatch.setattr(cirrovex.link_auth, "new_secret", lambda: "0123456789abcdef" * 4)
    with cirrovex.launch(fake_program, protocol="TCPIP") as cv:
        assert not any("0123456789abcdef" in a for a in cv.process.args)
        with open(f"/proc/{cv.process.pid}/environ", "rb") as f:
            assert b"CIRROVEX_LINK_SECRET=" + b"0123456789abcdef" * 4 in f.read().split(b"\0")
        assert cv.submit_background(1, 0, 0) == 1
