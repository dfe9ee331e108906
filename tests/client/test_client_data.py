"""Volumes from arrays and files, transfer-function presets, finding the
program, show() and `python -m cirrovex view` against the fake program."""
import os
import subprocess
import sys

import nibabel
import numpy as np
import pytest
from PIL import Image

import cirrovex
from cirrovex import data, programs, wxf
from volume_cases import CASES, IDS, write_case


@pytest.fixture(autouse=True)
def fake_modes(monkeypatch):
    # show() sets a preset's compositing mode.
    monkeypatch.setenv("FAKE_MODES", "1")


@pytest.mark.parametrize("values, window, expected", [
    # Bytes stay as they are; booleans become 0 and 255.
    (np.array([0, 7, 255], np.uint8), None, [0, 7, 255]),
    (np.array([True, False]), None, [255, 0]),
    # Hounsfield units in a window: linear, rounded, clamped.
    (np.array([-2000, -1000, 0, 1, 1000, 3000], np.int16), (-1000, 1000), [0, 0, 128, 128, 255, 255]),
    # Halves round up, as the file programs round them.
    (np.array([1, 3], np.int32), (0, 102), [3, 8]),
    # The default window is the data's range; NaN becomes 0, infinities clamp.
    (np.array([2.0, 4.0, np.nan, 3.0, np.inf, -np.inf], np.float32), None, [0, 255, 0, 128, 255, 0]),
    (np.array([-2**63, 2**63 - 1], np.int64), None, [0, 255]),
    (np.array([2**64 - 1, 0], np.uint64), (0, 2**64), [255, 0]),
    # A window of one value: from it up is 255.
    (np.array([4, 5, 6], np.int32), (5, 5), [0, 255, 255]),
    (np.array([3, 3], np.int32), None, [255, 255]),
])
def test_to_bytes_maps_any_numbers(values, window, expected):
    assert cirrovex.to_bytes(values, window).tolist() == expected


def test_to_bytes_keeps_the_shape_and_works_in_slabs(monkeypatch):
    monkeypatch.setattr(data, "_CHUNK", 7)
    hu = np.random.default_rng(1).integers(-1024, 3000, (5, 6, 7)).astype(np.int16)
    # A transposed (non-contiguous) input maps the same as its contiguous copy.
    view = hu.transpose(2, 0, 1)
    out = cirrovex.to_bytes(view, (-1024, 3000))
    assert out.shape == view.shape and out.flags.c_contiguous
    expected = np.floor((view.astype(float) + 1024) * 255 / 4024 + 0.5).astype(np.uint8)
    assert np.array_equal(out, expected)


@pytest.mark.parametrize("values, window, message", [
    (np.zeros(3, complex), None, "numbers or booleans"),
    (np.array(["a"]), None, "numbers or booleans"),
    (np.zeros(3), (1, 0), "lo <= hi"),
    (np.zeros(3), (0, np.nan), "finite"),
    (np.zeros(3), (0, 1, 2), "two numbers"),
])
def test_to_bytes_refuses(values, window, message):
    with pytest.raises(cirrovex.ArgumentError, match=message):
        cirrovex.to_bytes(values, window)


def test_load_gives_the_renderers_index_order_and_spacing(tmp_path):
    ijk = np.random.default_rng(2).integers(-1000, 2000, (4, 5, 6)).astype(np.int16)
    image = nibabel.Nifti1Image(ijk, np.diag([0.9, 0.8, 1.5, 1]))
    image.header["pixdim"][1:4] = (-0.9, 0.8, 1.5)      # the size counts, not the sign
    nibabel.save(image, tmp_path / "ct.nii.gz")
    volume, spacing = cirrovex.load(tmp_path / "ct.nii.gz")
    # NIfTI voxel (i, j, k) is texel (x, y, z): the renderer's [k, j, i].
    assert volume.shape == (6, 5, 4) and volume.dtype == np.int16
    assert volume[5, 3, 1] == ijk[1, 3, 5]
    assert np.allclose(spacing, (1.5, 0.8, 0.9))
    # Scaling from the header is applied; a trailing dimension of 1 goes.
    scaled = nibabel.Nifti1Image(ijk[..., None], np.eye(4))
    scaled.header.set_slope_inter(2.0, -5.0)
    nibabel.save(scaled, tmp_path / "scaled.nii")
    volume, spacing = cirrovex.load(tmp_path / "scaled.nii")
    assert volume[5, 3, 1] == 2.0 * ijk[1, 3, 5] - 5 and spacing == (1.0, 1.0, 1.0)
    # .npy files are already in the renderer's order.
    np.save(tmp_path / "mask.npy", ijk > 0)
    mask = cirrovex.load(tmp_path / "mask.npy")
    assert np.array_equal(mask.data, ijk > 0) and mask.spacing == (1.0, 1.0, 1.0)


def test_load_refuses_what_is_not_a_volume(tmp_path, monkeypatch):
    np.save(tmp_path / "flat.npy", np.zeros((3, 3)))
    nibabel.save(nibabel.Nifti1Image(np.zeros((2, 2, 2, 2), np.uint8), np.eye(4)), tmp_path / "t.nii")
    odd = nibabel.Nifti1Image(np.zeros((2, 2, 2), np.uint8), np.eye(4))
    odd.header["scl_slope"], odd.header["scl_inter"] = 2, np.nan     # nibabel refuses it
    nibabel.save(odd, tmp_path / "odd.nii")
    (tmp_path / "notes.txt").write_text("hello")
    (tmp_path / "bad.npy").write_bytes(b"\x93NUMPY nonsense")
    for name, message in [("flat.npy", "not a 3-D array"), ("t.nii", "3 dimensions"),
                          ("notes.txt", "not a volume file"), ("bad.npy", "cannot read"),
                          ("odd.nii", "cannot read .*intercept")]:
        with pytest.raises(cirrovex.CirrovexError, match=message):
            cirrovex.load(tmp_path / name)
    monkeypatch.setitem(sys.modules, "nibabel", None)
    with pytest.raises(cirrovex.CirrovexError, match="needs nibabel"):
        cirrovex.load(tmp_path / "t.nii")


def test_presets_are_tables_for_the_window():
    for name in cirrovex.PRESETS:
        table = cirrovex.preset(name, (-1024, 3071), n=64)
        assert table.shape == (64, 4) and table.dtype == np.float32
        assert table.min() >= 0 and table.max() <= 1
    # The CT presets are in Hounsfield units: the same tissue gets the same
    # colour in any window (entry centres 10 and 20 HU apart, both at 705 HU).
    narrow, wide = cirrovex.preset("ct-bone", (-1000, 1560)), cirrovex.preset("ct-bone", (-1005, 4115))
    assert np.allclose(narrow[170], wide[85]) and narrow[170, 3] > 0.5    # 705 HU: bone
    assert narrow[100, 3] == 0                                             # 5 HU: clear
    # The others follow the window: the grey ramp is the entries' centres.
    ramp = cirrovex.preset("grey-ramp", (5, 7), n=4)
    assert np.allclose(ramp, np.repeat([[0.125], [0.375], [0.625], [0.875]], 4, axis=1))
    with pytest.raises(cirrovex.ArgumentError, match="ct-bone, ct-soft-tissue, ct-lung, ct-angio"):
        cirrovex.preset("bone", (0, 1))


def test_the_program_is_found_where_the_documents_say(tmp_path, monkeypatch):
    monkeypatch.setenv("CIRROVEX_PROGRAM", "/opt/x/cirrovex")
    assert cirrovex.find_program() == "/opt/x/cirrovex"
    monkeypatch.delenv("CIRROVEX_PROGRAM")
    build = tmp_path / "checkout" / "build"
    build.mkdir(parents=True)
    monkeypatch.setattr(programs, "checkout_build", lambda: build)
    monkeypatch.setenv("PATH", str(tmp_path / "bin"))
    with pytest.raises(cirrovex.ProgramNotFound) as e:
        cirrovex.find_program()
    assert all(text in str(e.value) for text in [
        "CIRROVEX_PROGRAM is not set", f"{build}/cirrovex does not exist", "no cirrovex on PATH",
        "cmake --install"])
    (tmp_path / "bin").mkdir()
    for place in (tmp_path / "bin", build):
        (place / "cirrovex").write_text("#!/bin/sh\n")
        (place / "cirrovex").chmod(0o755)
        assert cirrovex.find_program() == str(place / "cirrovex")


def test_show_sends_the_look_and_the_view_before_the_volume(fake_program, fake_log, tmp_path):
    hu = np.array([[[-1000, 0], [700, 3000]]], np.int16)
    with cirrovex.show(hu, spacing=(2, 1, 1), tf="ct-bone", window=(-1000, 1000),
                       program=fake_program, headless=True) as cv:
        look = cirrovex.PRESETS["ct-bone"]
        state = cv.state()
        assert state["VoxelSpacing"] == [2, 1, 1] and state["Background"] == [0, 0, 0]
        assert np.allclose([state["Density"], state["Brightness"]], [look.density, look.brightness])
        assert state["RenderMode"] == look.mode == "Shaded"
        # Without an orientation, the front is the side the second index runs to.
        assert np.allclose(state["ViewRotation"], cirrovex.view_rotation("anterior"))
        assert state["ViewTranslation"] == [0, 0, -3]
    # The calls before the state was read.
    sent = [wxf.decode(d).args[1] for d in fake_log()][:-1]
    tables = [a[0] for a in sent if len(a) == 1 and np.shape(a[0]) == (256, 4)]
    assert np.array_equal(tables[0], cirrovex.preset("ct-bone", (-1000, 1000)))
    # The volume comes last: its call opens the window on the finished scene.
    assert sent[-1][0].tolist() == [[[0, 128], [217, 255]]]
    # What is given overrides the look; a file brings its spacing.
    nibabel.save(nibabel.Nifti1Image(np.ones((2, 3, 4), np.float32), np.diag([3, 2, 1, 1])),
                 tmp_path / "v.nii")
    with cirrovex.show(str(tmp_path / "v.nii"), tf="ct-bone", density=0.25, mode="Composite",
                       background=(1, 1, 1), rotation=(1, 2, 3), program=fake_program,
                       headless=True) as cv:
        state = cv.state()
        assert state["VoxelSpacing"] == [1, 2, 3] and state["VolumeDimensions"] == [4, 3, 2]
        assert state["Density"] == 0.25 and state["RenderMode"] == "Composite"
        assert state["Background"] == [1, 1, 1] and state["ViewRotation"] == [1, 2, 3]


@pytest.mark.parametrize("case", CASES, ids=IDS)
def test_show_sends_the_bytes_the_tools_make(case, fake_program, fake_log, tmp_path):
    path, window, expected = write_case(case, tmp_path), case[2], case[3]
    with cirrovex.show(str(path), window=window, program=fake_program, headless=True):
        pass
    volume = wxf.decode(fake_log()[-1]).args[1][0]
    assert np.asarray(volume).ravel().tolist() == expected


def run_view(*args, env=None):
    return subprocess.run([sys.executable, "-m", "cirrovex", "view", *map(str, args)],
                          capture_output=True, text=True, timeout=60,
                          env={**os.environ, **(env or {})})


def test_view_from_the_command_line(fake_program, tmp_path, monkeypatch):
    monkeypatch.setenv("CIRROVEX_PROGRAM", fake_program)
    monkeypatch.delenv("DISPLAY", raising=False)
    np.save(tmp_path / "v.npy", np.arange(24, dtype=np.float64).reshape(2, 3, 4))
    r = run_view(tmp_path / "v.npy", "--png", tmp_path / "v.png", "--preset", "mr-t1",
                 "--window", "-5,10", "--spacing", "1,2,3")
    assert r.returncode == 0, r.stderr
    assert np.asarray(Image.open(tmp_path / "v.png")).shape == (512, 512, 3)
    r = run_view(tmp_path / "v.npy")
    assert r.returncode == 1 and "DISPLAY is not set" in r.stderr and "--png" in r.stderr
    for bad, message in [(("--window", "1"), "expected 2 numbers"),
                         (("--spacing", "1,2,x"), "expected 3 numbers"),
                         (("--preset", "bone"), "invalid choice"),
                         (("--view", "front"), "invalid choice"),
                         (("--view", "left", "--rotation", "1,2,3"), "not allowed with"),
                         (("--mode", "volume"), "invalid choice")]:
        r = run_view(tmp_path / "v.npy", *bad, "--png", tmp_path / "x.png")
        assert r.returncode == 2 and message in r.stderr
    r = run_view(tmp_path / "missing.npy", "--png", tmp_path / "x.png")
    assert r.returncode == 1 and "cannot read" in r.stderr
