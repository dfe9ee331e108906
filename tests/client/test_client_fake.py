"""The client against a fake program: launching with and without a window,
the calls it sends, the answers it decodes, argument checks, pictures, and
programs that die or are older than the client."""
import io
import os

import numpy as np
import pytest
from PIL import Image

import cirrovex
import cirrovex.arguments

CALL = b"8:f\x02s\nCallPacket"
SEVEN = ["SubmitByteVolume", "SubmitTransferFunction", "SubmitClippingBox", "SubmitViewMatrix",
         "SubmitVolumeMotion", "SubmitBackground", "CUDADeviceProperties"]
EXTENDED = ["SubmitRenderParameters", "SubmitVoxelSpacing", "SubmitView", "ResetView",
            "SubmitWindowSize", "GetFrame", "GetState"]


def args_doc(index, *tokens):
    """The WXF document of CallPacket[index, {tokens...}]."""
    return CALL + b"C" + bytes([index]) + b"f" + bytes([len(tokens)]) + b"s\x04List" + b"".join(tokens)


@pytest.fixture
def fake(fake_program, fake_log):
    with cirrovex.launch(fake_program, window=False) as cv:
        yield cv


@pytest.fixture
def display(monkeypatch):
    """A DISPLAY for windowed launches of the fake, which opens no window."""
    monkeypatch.setenv("DISPLAY", ":fake")


@pytest.mark.parametrize("protocol", ["Pipes", "TCPIP", "Local"])
def test_launch_reads_the_installed_functions(fake_program, protocol):
    with cirrovex.launch(fake_program, protocol=protocol, window=False) as cv:
        assert list(cv.definitions) == SEVEN + EXTENDED
        bg = cv.definitions["SubmitBackground"]
        assert (bg.index, bg.arguments, bg.usage) == (5, ("r", "g", "b"), "SubmitBackground does fake things.")
        assert cv.definitions["CUDADeviceProperties"].arity == 0
        assert cv.submit_volume_motion([0, 0, 0, 0, 1, 0]) == 1
        if protocol == "Local":
            # The socket's private directory is gone once the program is connected.
            assert not [p for p in cv.process.args if p.endswith("/link") and os.path.exists(p)]
    # Served without a window, the program ends with 0 after the terminate message.
    assert cv.returncode == 0


@pytest.mark.parametrize("options, switches, functions", [
    ({}, ["--extended"], SEVEN + EXTENDED),
    ({"functions": "plain"}, [], SEVEN),
    ({"functions": "specification"}, [], SEVEN),   # the older name, still accepted
    ({"window": False}, ["--headless"], SEVEN + EXTENDED),
])
def test_window_and_functions_choose_the_switches(fake_program, display, options, switches,
                                                  functions):
    with cirrovex.launch(fake_program, **options) as cv:
        assert [a for a in cv.process.args if a.startswith("--")] == switches
        assert list(cv.definitions) == functions


def test_a_window_without_a_display_fails_at_once(fake_program, fake_log, monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    with pytest.raises(cirrovex.CirrovexError, match=r"DISPLAY.*launch\(window=False\)"):
        cirrovex.launch(fake_program)
    with pytest.raises(cirrovex.CirrovexError, match=r"window=False"):
        cirrovex.launch(fake_program, env={"DISPLAY": ""})
    with pytest.raises(ValueError, match="window=False"):
        cirrovex.launch(fake_program, window=False, functions="plain")
    assert not os.path.exists(os.environ["FAKE_LOG"])


@pytest.mark.parametrize("options, message", [
    ({"functions": "basic"}, "functions must be one of extended, plain, not 'basic'"),
    ({"protocol": "UDP"}, "protocol must be one of Pipes, TCPIP, Local"),
])
def test_unknown_choices_are_refused_before_anything_starts(fake_program, fake_log, display,
                                                            options, message):
    with pytest.raises(ValueError, match=message):
        cirrovex.launch(fake_program, **options)
    assert not os.path.exists(os.environ["FAKE_LOG"])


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
    # The extended functions take their values as one list, or nothing.
    ("set_render_parameters", (0.1, 2, -0.25, 3), args_doc(7, b"\xc1\x23\x01\x04" + f64(0.1, 2, -0.25, 3))),
    ("set_voxel_spacing", ((1.5, 0.9, 0.9),), args_doc(8, b"\xc1\x23\x01\x03" + f64(1.5, 0.9, 0.9))),
    ("set_view", ((10, -20, 30), (0.5, 0, -3)), args_doc(9, b"\xc1\x23\x01\x06" + f64(10, -20, 30, 0.5, 0, -3))),
    ("reset_view", (), args_doc(10)),
    # The window size's pattern names its two values as the arguments.
    ("set_window_size", (640, 7), args_doc(11, b"j\x80\x02", b"C\x07")),
    ("frame", (), args_doc(12)),
    ("state", (), args_doc(13)),
])
def test_calls_go_out_in_the_installed_shape(fake, fake_log, method, args, expected):
    getattr(fake, method)(*args)
    assert fake_log() == [expected]


def test_extended_calls_follow_the_installed_argument_list():
    # One list argument, or its values as the arguments; any other count is
    # a function this client does not know how to call.
    check = cirrovex.arguments.check
    view = [1, 2, 3, 4, 5, -6]
    assert check("SubmitView", "SubmitView[v:{...}]", 1)("SubmitView", view)[0].array.tolist() == view
    assert check("SubmitView", "SubmitView[{rx_Real,...}]", 6)("SubmitView", view) == view
    assert check("SubmitWindowSize", "p", 1)("SubmitWindowSize", 3, 4) == [[3, 4]]
    assert check("SubmitWindowSize", "p", 2)("SubmitWindowSize", 3, 4) == [3, 4]
    assert check("SubmitJitter", "p", 1)("SubmitJitter", False) == [cirrovex.Symbol("False")]
    assert [check("SubmitView", "p", 2), check("GetFrame", "p", 1), check("Other", "p", 0)] == [
        None, None, None]


@pytest.mark.parametrize("method, args, message", [
    ("submit_byte_volume", (np.zeros((4, 4), np.uint8),), "3-D"),
    ("submit_byte_volume", (np.zeros((2, 2, 2)),), "integers.*to_bytes"),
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
    ("set_render_parameters", (1, 1, 1, np.inf), "finite"),
    # Finite as a double, but not as the single-precision value the program keeps.
    ("set_render_parameters", (1e300, 1, 1, 1), "finite"),
    ("set_voxel_spacing", ((1, 0, 1),), "greater than 0"),
    ("set_voxel_spacing", ((1, -2, 1),), "greater than 0"),
    ("set_voxel_spacing", ((1, np.nan, 1),), "finite"),
    ("set_voxel_spacing", ((1, 1),), "3 reals"),
    ("set_view", ((0, 0), (0, 0, -4)), "6 reals"),
    ("set_window_size", (0, 10), "width must be 1 to 8192"),
    ("set_window_size", (10, 8193), "height must be 1 to 8192"),
    ("set_window_size", (10.0, 10), "width must be an integer"),
    ("set_window_size", (True, 10), "width must be an integer"),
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
    state = fake.state()
    assert list(state) == [
        "Density", "Brightness", "TransferOffset", "TransferScale", "ViewRotation",
        "ViewTranslation", "VoxelSpacing", "VolumeDimensions", "Background", "WindowSize",
        "LinearFiltering", "RenderMode", "Jitter"]
    assert state["VolumeDimensions"] == [] and state["LinearFiltering"] is True
    fake.submit_byte_volume(np.zeros((3, 4, 5), np.uint8))
    assert fake.state()["VolumeDimensions"] == [3, 4, 5]


def test_only_the_values_given_change(fake):
    fake.set_render_parameters(0.25, 2, 0.125, 4)
    fake.set_render_parameters(density=0.5)
    fake.set_render_parameters(scale=8)
    fake.set_view((10, 20, 30), (1, 2, -5))
    fake.set_view(translation=(0, 0, -3))
    state = fake.state()
    assert [state[k] for k in ("Density", "Brightness", "TransferOffset", "TransferScale")] == [
        0.5, 2, 0.125, 8]
    assert (state["ViewRotation"], state["ViewTranslation"]) == ([10, 20, 30], [0, 0, -3])
    fake.reset_view()
    assert fake.state()["ViewTranslation"] == [0, 0, -4]


def test_frames_come_back_as_arrays_and_pictures(fake, tmp_path):
    fake.set_window_size(7, 5)
    fake.submit_background(0.2, 0.4, 0.6)
    frame = fake.frame()
    assert frame.shape == (5, 7, 4) and frame.dtype == np.uint8 and frame.flags.writeable
    assert frame[0, 0].tolist() == [1, 2, 3, 4] and frame[4, 6].tolist() == [51, 102, 153, 255]
    # PNGs: RGB by default, RGBA on request, and the notebook's picture.
    assert fake.save_png(tmp_path / "rgb.png").tolist() == frame.tolist()
    fake.save_png(tmp_path / "rgba.png", alpha=True)
    rgb, rgba = Image.open(tmp_path / "rgb.png"), Image.open(tmp_path / "rgba.png")
    assert (rgb.mode, rgba.mode) == ("RGB", "RGBA")
    assert np.array_equal(np.asarray(rgb), frame[..., :3])
    assert np.array_equal(np.asarray(rgba), frame)
    shown = Image.open(io.BytesIO(fake._repr_png_()))
    assert np.array_equal(np.asarray(shown), frame[..., :3])


def test_render_mode_and_jitter_when_installed(fake_program, fake_log, monkeypatch):
    with cirrovex.launch(fake_program, window=False) as cv:
        with pytest.raises(cirrovex.CirrovexError, match="did not install SubmitRenderMode"):
            cv.set_render_mode("Shaded")
    monkeypatch.setenv("FAKE_MODES", "1")
    with cirrovex.launch(fake_program, window=False) as cv:
        with pytest.raises(cirrovex.ArgumentError, match="Composite, MaximumIntensity, Shaded"):
            cv.set_render_mode("shaded")
        with pytest.raises(cirrovex.ArgumentError, match="True or False"):
            cv.set_jitter(1)
        assert cv.set_render_mode("MaximumIntensity") == 1 and cv.set_jitter(True) == 1
        state = cv.state()
        assert (state["RenderMode"], state["Jitter"]) == ("MaximumIntensity", True)
    assert fake_log()[-3:-1] == [args_doc(14, b"S\x10MaximumIntensity"), args_doc(15, b"s\x04True")]


def test_a_program_older_than_the_client(fake_program, display, monkeypatch):
    monkeypatch.setenv("FAKE_MODE", "old")
    with pytest.raises(cirrovex.CirrovexError, match="does not serve without a window"):
        cirrovex.launch(fake_program, window=False)
    with cirrovex.launch(fake_program) as cv:
        with pytest.raises(cirrovex.CirrovexError, match="did not install SubmitVoxelSpacing"):
            cv.set_voxel_spacing((1, 1, 2))
        assert cv._repr_png_() is None
        assert cv.submit_background(1, 1, 1) == 1


@pytest.mark.parametrize("mode, error", [("failed", cirrovex.CirrovexFailed),
                                         ("garbage", cirrovex.ProtocolError)])
def test_failed_and_unknown_answers_raise(fake_program, monkeypatch, mode, error):
    monkeypatch.setenv("FAKE_MODE", mode)
    with cirrovex.launch(fake_program, window=False) as cv:
        with pytest.raises(error, match="SubmitClippingBox"):
            cv.submit_clipping_box(np.zeros((3, 2)))
        with pytest.raises(error, match="GetFrame"):
            cv.frame()


def test_an_undecodable_answer_is_the_answer_of_its_own_call(fake_program, monkeypatch):
    # The frame is taken off the link as that call's answer: the next call reads its own.
    monkeypatch.setenv("FAKE_MODE", "undecodable")
    with cirrovex.launch(fake_program, window=False) as cv:
        with pytest.raises(cirrovex.ProtocolError, match="undecodable"):
            cv.submit_background(0.5, 0.5, 0.5)
        assert cv.state()["WindowSize"] == [512, 512]
        assert cv.submit_background(1, 1, 1) == 1


def test_a_program_that_dies_is_reported_with_its_status_and_stderr(fake_program, monkeypatch):
    monkeypatch.setenv("FAKE_MODE", "die")
    with cirrovex.launch(fake_program, window=False) as cv:
        with pytest.raises(cirrovex.ProgramDied, match="(?s)status 7.*out of cheese") as e:
            cv.submit_background(1, 1, 1)
    assert e.value.returncode == 7
    monkeypatch.setenv("FAKE_MODE", "mute")
    with pytest.raises(cirrovex.ProgramDied, match="(?s)status 3.*no link for you"):
        cirrovex.launch(fake_program, window=False)
    with pytest.raises(cirrovex.CirrovexError, match="/no/such/cirrovex"):
        cirrovex.launch("/no/such/cirrovex", window=False)


def test_an_answer_that_is_late_can_still_be_read(fake_program, monkeypatch):
    monkeypatch.setenv("FAKE_MODE", "slow")
    with cirrovex.launch(fake_program, timeout=0.3, window=False) as cv:
        with pytest.raises(TimeoutError):
            cv.submit_byte_volume(np.zeros((64, 64, 64), np.uint8))
        cv.timeout = None
        assert cv.read_reply() == 1
        assert cv.submit_background(1, 1, 1) == 1


def test_terminate_ends_the_calls(fake):
    fake.terminate()
    with pytest.raises(cirrovex.CirrovexError, match="terminated"):
        fake.submit_background(0, 0, 0)
    fake.detach()
    assert fake.wait(timeout=10) == 0
