"""Named views: each side of a marked head faces the viewer, head up, whatever
the file's storage order, through the client, python -m cirrovex view and
cirrovex-frame alike. The head's nose, crown and left ear are balls of their
own values; a maximum-intensity picture coloured by value shows where each
lies, and a composite one whether the nose is in front."""
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image
from phantoms import CROWN, HEAD, LEFT_EAR, NOSE, marked_head, save_nifti

import cirrovex
from cirrovex.orientation import VIEWS, view_rotation


def band_table(bands, alpha_below=0.0):
    """256 entries, entry b for byte b: (value, rgb) bands 25 wide, grey
    below, clear under 30."""
    table = np.zeros((256, 4), np.float32)
    table[30:, :] = [0.3, 0.3, 0.3, 1.0]
    table[:30, 3] = alpha_below
    for value, rgb in bands:
        table[value - 12:value + 13] = [*rgb, 1.0]
    return table


MARKERS = [(NOSE, (1, 0, 0)), (CROWN, (0, 1, 0)), (LEFT_EAR, (0, 0, 1))]
TABLE = band_table(MARKERS)

# Where the nose, the crown and the left ear are seen in each view.
PLACES = {
    "anterior": ("centre", "top", "right"),
    "posterior": ("centre", "top", "left"),
    "left": ("left", "top", "centre"),
    "right": ("right", "top", "centre"),
    "superior": ("top", "centre", "left"),
    "inferior": ("top", "centre", "right"),
}


def rotation_about(axis, degrees):
    a = np.radians(degrees)
    c, s = np.cos(a), np.sin(a)
    i, j = (axis + 1) % 3, (axis + 2) % 3
    m = np.eye(3)
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m


def stored(axes, sizes):
    """A marked head stored along `axes` (columns: the patient directions of
    i, j, k) with voxel `sizes`, centred on the patient's origin."""
    sizes = np.asarray(sizes, float)
    shape = tuple(int(130 / s) for s in sizes)
    affine = np.eye(4)
    affine[:3, :3] = np.asarray(axes, float) * sizes
    affine[:3, 3] = -affine[:3, :3] @ ((np.array(shape) - 1) / 2)
    return marked_head(shape, affine), affine


# Storage orders: permuted and turned obliquely (a rotation), and the same
# mirrored (as LAS files are); anisotropic voxels in both.
PERMUTED = rotation_about(0, 20) @ rotation_about(2, -30) @ np.array(
    [[0, 0, -1], [1, 0, 0], [0, -1, 0]], float)
MIRRORED = PERMUTED @ np.diag([-1.0, 1, 1])


@pytest.fixture(scope="module")
def heads(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("heads")
    files = {}
    for name, axes in [("permuted", PERMUTED), ("mirrored", MIRRORED)]:
        vol, affine = stored(axes, (2.0, 2.5, 3.0))
        files[name] = save_nifti(tmp / f"{name}.nii.gz", vol, affine)
    # Without an orientation the volume's x, y, z are right, anterior, superior.
    vol, _ = stored(np.eye(3), (2.0, 2.0, 2.0))
    np.save(tmp / "axes.npy", vol.transpose(2, 1, 0))
    files["axes"] = tmp / "axes.npy"
    return files


def place(frame, rgb):
    """Where the pixels of a marker's colour are, as a word."""
    f = frame[..., :3].astype(int)
    channel = int(np.argmax(rgb))
    mine = (f[..., channel] > 120) & (f[..., channel] > 2 * np.delete(f, channel, -1).max(-1))
    assert mine.sum() > 10, f"marker {rgb} not seen"
    h, w = mine.shape
    ys, xs = np.nonzero(mine)
    dx, dy = xs.mean() / w - 0.5, 0.5 - ys.mean() / h
    if max(abs(dx), abs(dy)) < 0.08:
        return "centre"
    if abs(dx) > abs(dy):
        return "right" if dx > 0 else "left"
    return "top" if dy > 0 else "bottom"


def places(frame):
    return tuple(place(frame, rgb) for _, rgb in MARKERS)


@pytest.fixture(scope="module")
def cv(headless_program):
    with cirrovex.launch(headless_program, window=False, backend="cpu", timeout=60) as session:
        session.set_window_size(96, 96)
        yield session


def shown(cv, path, view, table=TABLE, mode="MaximumIntensity", density=1.0):
    volume = cirrovex.load(path)
    data, orientation, _ = cirrovex.upright(volume.data, volume.orientation)
    cv.set_voxel_spacing(volume.spacing)
    cv.submit_transfer_function(table)
    cv.set_render_parameters(density, 1.0, -0.5 / 255, 255 / 256)   # byte b reads entry b
    cv.set_render_mode(mode)
    cv.set_view(view_rotation(view, orientation), (0, 0, -3))
    cv.submit_byte_volume(np.ascontiguousarray(data))
    return cv.frame()


@pytest.mark.parametrize("storage", ["permuted", "mirrored", "axes"])
def test_each_view_shows_its_side_head_up(cv, heads, storage):
    for view in VIEWS:
        assert places(shown(cv, heads[storage], view)) == PLACES[view], view


def test_the_nose_is_in_front_from_the_front_only(cv, heads):
    # Composite, the head opaque grey and all brighter red: the nose shows
    # at the centre from the front and is hidden behind the head from the back.
    table = band_table([])
    table[HEAD + 20:] = [1, 0, 0, 1]
    for view, red in [("posterior", False), ("anterior", True)]:
        centre = shown(cv, heads["mirrored"], view, table, "Composite", 0.5)[44:52, 44:52, :3]
        r, g = centre[..., 0].astype(int).mean(), centre[..., 1].astype(int).mean()
        assert (r > g + 30) == red, (view, r, g)


def frame_tool(build_dir, tmp_path, *args):
    out = tmp_path / f"f{len(list(tmp_path.iterdir()))}.png"
    r = subprocess.run([str(build_dir / "cirrovex-frame"), *map(str, args), "--backend", "cpu",
                        "--out", str(out)], capture_output=True, text=True, timeout=120)
    return r, out


def test_the_file_programs_show_the_same_views(cv, heads, build_dir, tmp_path):
    np.save(tmp_path / "table.npy", TABLE)
    for storage in ("permuted", "mirrored"):
        for view in VIEWS:
            r, out = frame_tool(build_dir, tmp_path, "--volume", heads[storage], "--view", view,
                                "--tf", tmp_path / "table.npy", "--mode", "mip", "--size", "96x96",
                                "--density", 1, "--offset", -0.5 / 255, "--scale", 255 / 256,
                                "--translation", "0,0,-3")
            assert r.returncode == 0, r.stderr
            picture = np.asarray(Image.open(out))
            assert places(picture) == PLACES[view], (storage, view)
            gap = np.abs(picture.astype(int) - shown(cv, heads[storage], view)[..., :3])
            assert np.count_nonzero(gap.max(-1) > 2) <= 10, (storage, view)
    # A clipping box counts the file's indices also when the volume is
    # mirrored for the view: the same half of the head stays.
    pictures = []
    for storage in ("permuted", "mirrored"):
        r, out = frame_tool(build_dir, tmp_path, "--volume", heads[storage], "--view", "anterior",
                            "--tf", tmp_path / "table.npy", "--mode", "mip", "--size", "96x96",
                            "--clip", "-1,1,-1,1,-1,0" if storage == "permuted" else
                            "-1,1,-1,1,0,1")
        assert r.returncode == 0, r.stderr
        pictures.append(np.asarray(Image.open(out)).astype(int))
    assert np.count_nonzero(np.abs(pictures[0] - pictures[1]).max(-1) > 2) <= 10
    for args, message in [(["--view", "front"], "--view: expected anterior, posterior"),
                          (["--view", "left", "--rotation", "0,0,0"], "give one")]:
        r, _ = frame_tool(build_dir, tmp_path, "--volume", heads["axes"], *args)
        assert r.returncode == 2 and message in r.stderr, r.stderr


def test_view_command_turns_and_looks_as_asked(headless_program, heads, tmp_path, monkeypatch):
    monkeypatch.setenv("CIRROVEX_PROGRAM", headless_program)
    monkeypatch.delenv("DISPLAY", raising=False)

    def view(*args):
        out = tmp_path / f"v{len(list(tmp_path.iterdir()))}.png"
        r = subprocess.run([sys.executable, "-m", "cirrovex", "view", str(heads["mirrored"]),
                            "--png", str(out), *map(str, args)], capture_output=True, text=True,
                           timeout=120)
        assert r.returncode == 0, r.stderr
        return np.asarray(Image.open(out))

    # The defaults: black, the front, the preset's own look.
    picture = view("--preset", "grey-ramp")
    assert picture[:8, :8].max() == 0 and picture.mean() > 2
    with cirrovex.show(heads["mirrored"], tf="grey-ramp", program=headless_program,
                       headless=True) as session:
        assert np.array_equal(session.frame()[..., :3], picture)
        state = session.state()
        assert state["RenderMode"] == "Composite" and state["Background"] == [0, 0, 0]
        assert np.allclose(state["ViewRotation"], view_rotation("anterior", PERMUTED),
                           atol=1e-4)
    # Every option, against show() given the same.
    options = ["--view", "left", "--background", "0.1,0.2,0.3", "--density", "0.4",
               "--brightness", "1.5", "--mode", "shaded", "--jitter", "--translation", "0,0,-3.5"]
    with cirrovex.show(heads["mirrored"], tf="grey-ramp", view="left",
                       background=(0.1, 0.2, 0.3), density=0.4, brightness=1.5, mode="Shaded",
                       jitter=True, translation=(0, 0, -3.5), program=headless_program,
                       headless=True) as session:
        assert np.array_equal(session.frame()[..., :3], view(*options))
        state = session.state()
        assert state["Jitter"] and np.isclose(state["Density"], 0.4)
    # The session keeps the orientation for the other sides.
    with cirrovex.show(heads["mirrored"], tf="grey-ramp", program=headless_program,
                       headless=True) as session:
        session.set_named_view("left", (0, 0, -3.5))
        session.set_render_parameters(density=0.4, brightness=1.5)
        session.set_render_mode("Shaded")
        session.set_jitter(True)
        session.submit_background(0.1, 0.2, 0.3)
        assert np.array_equal(session.frame()[..., :3], view(*options))
    # A rotation turns the stored axes instead, mirrored or not.
    stored_axes = cirrovex.load(heads["mirrored"])
    with cirrovex.show(stored_axes.data, stored_axes.spacing, tf="grey-ramp", view=None,
                       rotation=(10, 20, 30), program=headless_program, headless=True) as session:
        assert np.array_equal(session.frame()[..., :3], view("--rotation", "10,20,30"))


@pytest.mark.parametrize("storage, view, sent", [
    ("permuted", "anterior", PERMUTED),
    ("mirrored", "anterior", PERMUTED),   # sent upright: x reversed, its direction with it
    ("mirrored", None, MIRRORED),         # sent as stored: the letters follow the mirror
    ("axes", "anterior", None),           # no orientation in the file: no letters
])
def test_show_sends_the_files_orientation_after_the_volume(headless_program, heads, storage,
                                                           view, sent):
    with cirrovex.show(heads[storage], tf="grey-ramp", view=view, program=headless_program,
                       headless=True) as session:
        got = session.state()["Orientation"]
        if sent is None:
            assert got == []
        else:
            assert np.allclose(got, sent, atol=1e-6), got
        # The program forgets it with a new volume; set_orientation brings it back.
        session.submit_byte_volume(np.zeros((2, 2, 2), np.uint8))
        assert session.state()["Orientation"] == []
        assert session.set_orientation(PERMUTED * [2.0, 2.5, 3.0]) == 1
        assert np.allclose(session.state()["Orientation"], PERMUTED, atol=1e-6)
        assert session.set_orientation(None) == 1 and session.state()["Orientation"] == []
