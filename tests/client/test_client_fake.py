"""The client against a fake program: launching, the calls it sends, the
answers it decodes, argument checks and a program that dies."""
import os

import numpy as np
import pytest

import cirrovex

CALL = b"8:f\x02s\nCallPacket"


def args_doc(index, *tokens):
    """The WXF document of CallPacket[index, {tokens...}]."""
    return CALL + b"C" + bytes([index]) + b"f" + bytes([len(tokens)]) + b"s\x04List" + b"".join(tokens)


@pytest.fixture
def fake(fake_program, fake_log):
    with cirrovex.launch(fake_program) as cv:
        yield cv


@pytest.mark.parametrize("protocol", ["Pipes", "TCPIP", "Local"])
def test_launch_reads_the_installed_functions(fake_program, protocol):
    with cirrovex.launch(fake_program, protocol=protocol) as cv:
        assert list(cv.definitions) == [
            "SubmitByteVolume", "SubmitTransferFunction", "SubmitClippingBox", "SubmitViewMatrix",
            "SubmitVolumeMotion", "SubmitBackground", "CUDADeviceProperties"]
        bg = cv.definitions["SubmitBackground"]
        assert (bg.index, bg.arguments, bg.usage) == (5, ("r", "g", "b"), "SubmitBackground does fake things.")
        assert cv.definitions["CUDADeviceProperties"].arity == 0
        assert cv.submit_volume_motion([0, 0, 0, 0, 1, 0]) == 1
        if protocol == "Local":
            # The socket's private directory is gone once the program is connected.
            assert not [p for p in cv.process.args if p.endswith("/link") and os.path.exists(p)]
    assert cv.returncode is not None


def f64(*values):
    return np.array(values, "<f8").tobytes()


@pytest.mark.parametrize("method, args, expected", [
    # Bytes as a numeric array of unsigned 8-bit integers, also from Python ints.
    ("submit_byte_volume", ([[[1, 2]], [[3, 255]]],),
     args_doc(0, b"\xc2\x10\x03\x02\x01\x02" + bytes([1, 2, 3, 255]))),
    # Reals as packed arrays: float32 stays float32, anything else is float64.
    ("submit_transfer_function", (np.array([[0, 0.5, 1, 1]], np.float32),),
     args_doc(1, b"\xc1\x22\x02\x01\x04" + np.array([0, 0.5, 1, 1], "<f4").tobytes())),
    ("submit_clipping_box", ([[-1, 1], [-0.5, 0.5], [0, 1]],),
     args_doc(2, b"\xc1\x23\x02\x03\x02" + f64(-1, 1, -0.5, 0.5, 0, 1))),
    ("submit_view_matrix", (np.eye(4),), args_doc(3, b"\xc1\x23\x02\x04\x04" + np.eye(4).tobytes())),
    ("submit_volume_motion", ((1, 2, 3, 4, 5, 6),),
     args_doc(4, b"\xc1\x23\x01\x06" + f64(1, 2, 3, 4, 5, 6))),
    # The colour is three machine reals, the function's three arguments.
    ("submit_background", (0.25, 1, np.float32(0.5)),
     args_doc(5, b"r" + f64(0.25), b"r" + f64(1), b"r" + f64(0.5))),
    ("cuda_device_properties", (), args_doc(6)),
])
def test_calls_go_out_in_the_installed_shape(fake, fake_log, method, args, expected):
    getattr(fake, method)(*args)
    assert fake_log() == [expected]


@pytest.mark.parametrize("method, args, message", [
    ("submit_byte_volume", (np.zeros((4, 4), np.uint8),), "3-D"),
    ("submit_byte_volume", (np.zeros((2, 2, 2)),), "integers"),
    ("submit_byte_volume", (np.full((2, 2, 2), 256),), "0..255"),
    ("submit_byte_volume", (np.full((2, 2, 2), -1),), "0..255"),
    ("submit_byte_volume", (np.zeros((2, 0, 2), np.uint8),), "no voxels"),
    ("submit_byte_volume", ([[[1, 2]], [[3]]],), "not an array"),
    ("submit_transfer_function", (np.zeros((0, 4)),), "n x 4"),
    ("submit_transfer_function", (np.zeros((3, 3)),), "n x 4"),
    ("submit_transfer_function", ([["a", "b", "c", "d"]],), "numbers"),
    ("submit_transfer_function", (np.ones((2, 4), complex),), "numbers"),
    ("submit_clipping_box", (np.zeros((2, 3)),), "3 x 2"),
    ("submit_view_matrix", (np.eye(3),), "4 x 4"),
    ("submit_volume_motion", ([0, 0, 0, 0, 0],), "6 reals"),
    ("submit_volume_motion", (np.zeros((1, 6)),), "6 reals"),
    ("submit_background", (1, 1, "1"), "b must be a real"),
    ("submit_background", (True, 0, 0), "r must be a real"),
])
def test_bad_arguments_raise_before_anything_is_sent(fake, fake_log, method, args, message):
    with pytest.raises(cirrovex.ArgumentError, match=message):
        getattr(fake, method)(*args)
    assert fake_log() == []
    assert fake.submit_background(0, 0, 0) == 1     # the link is still in step


def test_answers_become_python_values(fake):
    assert fake.cuda_device_properties() == [{
        "DeviceName": "Fake device", "TotalGlobalMemory": 2**33,
        "MaximalThreadDimensions": [1024, 1024, 64]}]
    for message in (fake.abort, fake.interrupt):
        fake.send_call("SubmitVolumeMotion", [0] * 6)
        message()
        assert fake.read_reply() is cirrovex.Aborted
        assert fake.submit_volume_motion([0] * 6) == 1


@pytest.mark.parametrize("mode, error", [("failed", cirrovex.CirrovexFailed),
                                         ("garbage", cirrovex.ProtocolError)])
def test_failed_and_unknown_answers_raise(fake_program, monkeypatch, mode, error):
    monkeypatch.setenv("FAKE_MODE", mode)
    with cirrovex.launch(fake_program) as cv:
        with pytest.raises(error, match="SubmitClippingBox"):
            cv.submit_clipping_box(np.zeros((3, 2)))


def test_a_program_that_dies_is_reported_with_its_status_and_stderr(fake_program, monkeypatch):
    monkeypatch.setenv("FAKE_MODE", "die")
    with cirrovex.launch(fake_program) as cv:
        with pytest.raises(cirrovex.ProgramDied, match="(?s)status 7.*out of cheese") as e:
            cv.submit_background(1, 1, 1)
    assert e.value.returncode == 7
    monkeypatch.setenv("FAKE_MODE", "mute")
    with pytest.raises(cirrovex.ProgramDied, match="(?s)status 3.*no link for you"):
        cirrovex.launch(fake_program)
    with pytest.raises(cirrovex.CirrovexError, match="/no/such/cirrovex"):
        cirrovex.launch("/no/such/cirrovex")


def test_an_answer_that_is_late_can_still_be_read(fake_program, monkeypatch):
    monkeypatch.setenv("FAKE_MODE", "slow")
    with cirrovex.launch(fake_program, timeout=0.3) as cv:
        with pytest.raises(TimeoutError):
            cv.submit_byte_volume(np.zeros((64, 64, 64), np.uint8))
        cv.timeout = None
        assert cv.read_reply() == 1
        assert cv.submit_background(1, 1, 1) == 1


def test_terminate_ends_the_calls(fake):
    fake.terminate()
    with pytest.raises(cirrovex.CirrovexError, match="terminated"):
        fake.submit_background(0, 0, 0)
    assert fake.wait(timeout=10) == 0
