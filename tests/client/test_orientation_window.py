"""The patient's sides at the edges of cirrovex --extended's window, end to
end: a NIfTI file's orientation sent by show() after the volume, the real
window under X, its screenshots against cirrovex-view's window of the same
file (whose letters the cue tests check) and against GetFrame[], which never
holds the letters; the key o, and a new volume that forgets them."""
import subprocess

import numpy as np
import pytest
from phantoms import patient_grid, save_nifti

import cirrovex

SIZE = (512, 512)  # the window's size at start
# Stored with i anterior, j superior, k to the right (right-handed, so the
# anterior view needs no mirror), and the same with i reversed (a mirror,
# as LAS files are): neither looks like the volume's own axes.
PERMUTED = np.array([[0, 0, 1], [1, 0, 0], [0, 1, 0]], float)
MIRRORED = PERMUTED @ np.diag([-1.0, 1, 1])


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("sides")
    out = {}
    for name, axes in [("permuted", PERMUTED), ("mirrored", MIRRORED)]:
        shape = (40, 40, 40)
        affine = np.eye(4)
        affine[:3, :3] = axes * 3.0
        affine[:3, 3] = -affine[:3, :3] @ ((np.array(shape) - 1) / 2)
        x, y, z = patient_grid(shape, affine)
        # A small ball, well away from the edges where the letters go.
        values = np.where(x ** 2 + y ** 2 + z ** 2 < 25 ** 2, 200, 0).astype(np.uint8)
        out[name] = save_nifti(tmp / f"{name}.nii.gz", values, affine)
    return out


def edges(picture):
    """The middles of the four edges, where the letters go: right, top,
    left, bottom."""
    h, w = picture.shape[:2]
    return [picture[h // 2 - 16:h // 2 + 16, w - 34:], picture[:30, w // 2 - 20:w // 2 + 20],
            picture[h // 2 - 16:h // 2 + 16, :34], picture[h - 30:, w // 2 - 20:w // 2 + 20]]


def inside(picture):
    """All but the edges' middles, as a copy with those blanked."""
    out = picture.copy()
    for e in edges(out):
        e[...] = 0
    return out


def equal_edges(a, b):
    return all(np.array_equal(x, y) for x, y in zip(edges(a), edges(b)))


@pytest.fixture
def viewer_sides(build_dir, window_of):
    """The edges of cirrovex-view's window showing `path` from the front."""
    opened = []

    def sides(path):
        proc = subprocess.Popen([str(build_dir / "cirrovex-view"), "--volume", str(path),
                                 "--view", "anterior", "--background", "0,0,0",
                                 "--size", f"{SIZE[0]}x{SIZE[1]}"], stderr=subprocess.DEVNULL)
        opened.append(proc)
        window = window_of(proc)
        # Its letters are yellow on the black the ball leaves at the edges.
        shot = window.shows(lambda s: all((e[..., 0] > 200).sum() > 10 for e in edges(s)))
        proc.kill()
        proc.wait()
        return shot
    yield sides
    for proc in opened:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("storage", ["permuted", "mirrored"])
def test_the_window_names_the_patients_sides_and_frames_never_do(program, files, storage,
                                                                 viewer_sides, window_of):
    reference = viewer_sides(files[storage])
    letters = edges(reference)
    # L on the right, S on top, R on the left, I at the bottom: four
    # different glyphs.
    assert all(not np.array_equal(letters[i], letters[j]) for i in range(4) for j in range(i))
    with cirrovex.show(files[storage], tf="grey-ramp", view="anterior", program=program,
                       backend="cpu", timeout=60) as cv:
        window = window_of(cv.process)
        frame = cv.frame()[..., :3]
        assert all(e.max() == 0 for e in edges(frame)), "the frame holds letters"
        shot = window.shows(lambda s: equal_edges(s, reference) and
                            np.array_equal(inside(s), inside(frame)))
        assert equal_edges(shot, reference), "the letters are not the viewer's for this file"
        # Only the letters differ from the frame.
        assert np.array_equal(inside(shot), inside(frame))
        assert not np.array_equal(shot, frame)

        # The letters follow the orientation sent: the volume's own axes
        # name other sides in this view.
        sent = cv.orientation
        assert cv.set_orientation(np.eye(3)) == 1
        shot = window.shows(lambda s: not equal_edges(s, reference))
        assert not equal_edges(shot, reference)
        assert np.array_equal(cv.frame()[..., :3], frame)

        # The key o hides them and shows them again.
        assert cv.set_orientation(sent) == 1
        assert equal_edges(window.shows(lambda s: equal_edges(s, reference)), reference)
        subprocess.run(["xdotool", "key", "--window", window.id, "o"], check=True, timeout=30)
        assert np.array_equal(window.shows(lambda s: np.array_equal(s, frame)), frame)
        subprocess.run(["xdotool", "key", "--window", window.id, "o"], check=True, timeout=30)
        assert equal_edges(window.shows(lambda s: equal_edges(s, reference)), reference)

        # A new volume forgets them: sent without one, it shows no letters.
        assert cv.submit_byte_volume(np.zeros((8, 8, 8), np.uint8)) == 1
        blank = cv.frame()[..., :3]
        assert np.array_equal(window.shows(lambda s: np.array_equal(s, blank)), blank)
        assert cv.state()["Orientation"] == []
