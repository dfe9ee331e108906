"""cirrovex-view as a user drives it: the real window under X, real key
presses and mouse drags, and screenshots compared with cirrovex-frame's
picture of the same state."""
import os
import subprocess
import time

import numpy as np
import pytest

from xwindow import (differing_pixels, find_window, has_display, png_rgb, screenshot,
                     wait_for_picture, window_exists, xdotool)

pytestmark = pytest.mark.skipif(not has_display(), reason="needs an X server")

SIZE = (160, 128)


@pytest.fixture(scope="module")
def volume(tmp_path_factory):
    """An asymmetric scene with sharp edges, so that turns, moves and the
    filter all show: a graded ball, a bright bar off centre and a dim slab."""
    n = 40
    z, y, x = np.mgrid[:n, :n, :n].astype(float)
    r2 = (x - 18) ** 2 + (y - 21) ** 2 + (z - 19) ** 2
    vol = np.where(r2 < 144, 60 + 1.2 * np.sqrt(r2) * 10, 0)
    vol[5:12, 28:34, 4:36] = 255
    vol[30:34, :, :8] = 90
    path = tmp_path_factory.mktemp("view") / "scene.npy"
    np.save(path, np.clip(vol, 0, 255).astype(np.uint8))
    return path


class Viewer:
    def __init__(self, build_dir, volume, *args, env=None):
        self.args = ["--volume", str(volume), *map(str, args)]
        if not any(a == "--size" for a in args):
            self.args += ["--size", f"{SIZE[0]}x{SIZE[1]}"]
        self.build_dir = build_dir
        self.proc = subprocess.Popen([str(build_dir / "cirrovex-view"), *self.args],
                                     stderr=subprocess.PIPE, text=True,
                                     env={**os.environ, **(env or {})})
        self.wid = find_window()

    def expected(self, tmp_path, *frame_args):
        """cirrovex-frame's picture of the viewer's options plus `frame_args`."""
        out = tmp_path / f"expected-{time.monotonic_ns()}.png"
        r = subprocess.run([str(self.build_dir / "cirrovex-frame"), *self.args,
                            *map(str, frame_args), "--out", str(out)],
                           capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, r.stderr
        return png_rgb(out)

    def shows(self, expected):
        shot = wait_for_picture(self.wid, expected)
        return differing_pixels(shot, expected) == 0, differing_pixels(shot, expected)

    def key(self, *keys):
        for k in keys:
            xdotool("key", "--window", self.wid, k)

    def escape(self):
        # The process is gone before the key's release reaches the window.
        xdotool("key", "--window", self.wid, "Escape", check=False)
        return self.proc.wait(timeout=30)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def viewer(build_dir, volume):
    opened = []

    def start(*args, env=None):
        v = Viewer(build_dir, volume, *args, env=env)
        opened.append(v)
        return v

    yield start
    for v in opened:
        v.close()


def f32(x):
    return np.float32(x)


def stepped(start, step, times):
    """A parameter after `times` key presses: each step taken in double
    precision and rounded to single precision, as the viewer does."""
    v = f32(start)
    for _ in range(times):
        v = f32(float(v) + step)
    return repr(float(v))


@pytest.mark.parametrize("spacing", [[], ["--spacing", "2,1,0.5"]])
def test_first_frame_and_a_resize_equal_the_headless_frames(viewer, tmp_path, spacing):
    v = viewer("--rotation", "20,-30,0", *spacing)
    ok, diff = v.shows(v.expected(tmp_path))
    assert ok, f"first frame differs in {diff} pixels"

    xdotool("windowsize", v.wid, 500, 300)
    ok, diff = v.shows(v.expected(tmp_path, "--size", "500x300"))
    assert ok, f"frame after the resize differs in {diff} pixels"


@pytest.mark.parametrize("keys, frame_args", [
    (["equal"] * 5, ["--density", stepped(0.05, 0.01, 5)]),
    (["underscore"], ["--density", stepped(0.05, -0.1, 1)]),
    (["minus", "plus", "plus"], ["--density", repr(float(f32(float(f32(float(
        f32(0.05)) - 0.01)) + 0.1) + 0.1))]),
    (["bracketright"] * 3, ["--brightness", stepped(1.0, 0.1, 3)]),
    (["bracketleft"] * 4, ["--brightness", stepped(1.0, -0.1, 4)]),
    (["semicolon"] * 7, ["--offset", stepped(0.0, 0.01, 7)]),
    (["apostrophe"] * 3, ["--offset", stepped(0.0, -0.01, 3)]),
    (["period"] * 20, ["--scale", stepped(1.0, 0.01, 20)]),
    (["comma"] * 30, ["--scale", stepped(1.0, -0.01, 30)]),
    (["f"], ["--point"]),
    (["f", "f"], []),
    (["F", "x", "space"], []),
    (["m"], ["--mode", "mip"]),
    (["m", "m"], ["--mode", "shaded"]),
    (["m", "m", "m"], []),
    (["j"], ["--jitter"]),
    (["j", "m", "m", "m", "m", "j", "j"], ["--jitter", "--mode", "mip"]),
])
def test_keys_give_the_frame_of_the_changed_parameter(viewer, tmp_path, keys, frame_args):
    v = viewer()
    before = v.expected(tmp_path)
    assert v.shows(before)[0]
    v.key(*keys)
    after = v.expected(tmp_path, *frame_args)
    if frame_args:
        assert differing_pixels(after, before) != 0, "the step should change the picture"
    else:
        time.sleep(0.5)  # a frame was requested; it must look the same
    ok, diff = v.shows(after)
    assert ok, f"differs in {diff} pixels"


def drag(buttons_down, start, end, release=()):
    xdotool("mousemove", *start)
    for b in buttons_down:
        xdotool("mousedown", b)
    for b in release:
        xdotool("mouseup", b)
    xdotool("mousemove", *end)


@pytest.mark.parametrize("buttons, release, frame_args", [
    # Left: turn by dy / 5 about x and dx / 5 about y.
    ([1], [], ["--rotation", "4,2,0"]),
    # Middle: move by dx / 100 right and dy / 100 down.
    ([2], [], ["--translation", "0.1,-0.2,-4"]),
    # Left and middle: move along z by dy / 100.
    ([1, 2], [], ["--translation", "0,0,-3.8"]),
    # Right alone, and a drag after one of two buttons was let go: nothing.
    ([3], [], []),
    ([1, 2], [2], []),
])
def test_drags_give_the_frame_of_the_new_view(viewer, tmp_path, buttons, release, frame_args):
    v = viewer()
    before = v.expected(tmp_path)
    assert v.shows(before)[0]
    drag(buttons, (100, 100), (110, 120), release)
    after = v.expected(tmp_path, *frame_args)
    assert (differing_pixels(after, before) != 0) == bool(frame_args)
    ok, diff = v.shows(after)
    for b in reversed(buttons):
        xdotool("mouseup", b, check=False)
    assert ok, f"differs in {diff} pixels"


def test_escape_ends_with_status_zero(viewer):
    v = viewer()
    assert v.escape() == 0
    assert not window_exists()


def test_old_opengl_is_refused(viewer, build_dir, volume):
    env = {**os.environ, "MESA_GL_VERSION_OVERRIDE": "1.5",
           "MESA_EXTENSION_OVERRIDE": "-GL_ARB_pixel_buffer_object"}
    r = subprocess.run([str(build_dir / "cirrovex-view"), "--volume", str(volume)],
                       capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 255
    assert r.stderr == "Required OpenGL extensions missing."


def test_no_device_is_reported_and_opens_no_window(build_dir, volume):
    env = {**os.environ, "CIRROVEX_BACKEND": "none"}
    r = subprocess.run([str(build_dir / "cirrovex-view"), "--volume", str(volume)],
                       capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 1
    assert "Cirrovex: no (free) devices supporting CUDA.\n" in r.stderr
    assert not window_exists()


def test_cues_mark_the_patient_sides_and_stay_out_of_frames(build_dir, tmp_path):
    # A NIfTI file knows its orientation: the window marks the four sides at
    # its edges' middles and says the render state in its title; the key o
    # hides the letters, and cirrovex-frame's picture never has them.
    nibabel = pytest.importorskip("nibabel")
    vol = np.zeros((40, 40, 40), np.uint8)
    vol[10:30, 10:30, 10:30] = 200
    image = nibabel.Nifti1Image(vol, np.diag([2.0, 2.0, 2.0, 1.0]))
    image.header.set_sform(image.affine, code=1)
    nibabel.save(image, str(tmp_path / "head.nii.gz"))
    v = Viewer(build_dir, tmp_path / "head.nii.gz", "--view", "anterior", "--background", "0,0,0")
    try:
        expected = v.expected(tmp_path)
        time.sleep(1)
        shot = screenshot(v.wid)
        off = (shot != expected).any(axis=-1)
        h, w = off.shape
        edges = {"right": off[h // 2 - 15:h // 2 + 15, w - 30:], "left": off[h // 2 - 15:h // 2 + 15, :30],
                 "top": off[:30, w // 2 - 15:w // 2 + 15], "bottom": off[h - 30:, w // 2 - 15:w // 2 + 15]}
        assert all(box.sum() > 10 for box in edges.values()), {k: int(b.sum()) for k, b in edges.items()}
        assert off.sum() == sum(int(b.sum()) for b in edges.values()), "cues away from the edges"
        title = xdotool("getwindowname", v.wid).stdout.strip()
        assert title == ("Cirrovex: Composite, density 0.05, brightness 1.00, offset 0.00, "
                         "scale 1.00, jitter off")
        v.key("o")
        ok, diff = v.shows(expected)
        assert ok, f"without the letters the window differs from the frame in {diff} pixels"
        v.key("m", "o")
        ok, _ = v.shows(v.expected(tmp_path, "--mode", "mip"))
        assert not ok, "the letters are back"
        assert "MaximumIntensity" in xdotool("getwindowname", v.wid).stdout
    finally:
        v.close()
