"""The gallery in docs/gallery: the head MRI that Debian's mricron-data brings
and a synthetic head CT through every preset and named view, rendered here
by show() as a user would and checked, then held against the pictures in the
docs so that those cannot drift from what the program draws. After a change
that alters the pictures on purpose, renew them with
CIRROVEX_WRITE_GALLERY=1 and look at them before committing."""
import os
import pathlib

import numpy as np
import pytest
from PIL import Image
from phantoms import ct_head, save_nifti

import cirrovex

GALLERY = pathlib.Path(__file__).resolve().parents[2] / "docs" / "gallery"
MRI = pathlib.Path("/usr/share/mricron/templates")
TILE = 192

# (file, picture name, preset, window, views): one tile per view.
SHOTS = [
    ("ct", "ct-bone", "ct-bone", (-1024, 3071), cirrovex.VIEWS),
    ("ct", "presets", None, None, None),
    ("mri", "mr-t1", "mr-t1", None, cirrovex.VIEWS),
]
# The presets' tiles, each in the window it is read in (from the front).
PRESET_TILES = [("ct", "ct-soft-tissue", (-160, 240)), ("ct", "ct-lung", (-1350, 150)),
                ("ct", "ct-angio", (-100, 900)), ("ct", "grey-ramp", (-1024, 3071)),
                ("brain", "mr-t1", (0, 254)), ("mri", "grey-ramp", None)]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    if not (MRI / "ch2.nii.gz").exists():
        pytest.skip("no mricron-data (scripts/setup.sh installs it)")
    path = tmp_path_factory.mktemp("gallery") / "ct-head.nii.gz"
    save_nifti(path, *ct_head())
    return {"ct": path, "mri": MRI / "ch2.nii.gz", "brain": MRI / "ch2bet.nii.gz"}


def tile(program, path, preset, window, view):
    with cirrovex.show(path, tf=preset, window=window, view=view, program=program,
                       headless=True, backend="cpu") as cv:
        cv.set_window_size(TILE, TILE)
        picture = cv.frame()[..., :3]
    # Something drawn, on black.
    assert picture[:4, :4].max() == 0 and picture[-4:, -4:].max() == 0, (path, preset, view)
    assert (picture.max(-1) > 40).mean() > 0.05, (path, preset, view)
    return picture


def montage(tiles, columns=3):
    rows = -(-len(tiles) // columns)
    out = np.zeros((rows * TILE, columns * TILE, 3), np.uint8)
    for k, t in enumerate(tiles):
        out[(k // columns) * TILE:(k // columns + 1) * TILE,
            (k % columns) * TILE:(k % columns + 1) * TILE] = t
    return out


def pictures(program, files):
    for source, name, preset, window, views in SHOTS:
        if views is None:
            tiles = [tile(program, files[s], p, w, "anterior") for s, p, w in PRESET_TILES]
        else:
            tiles = [tile(program, files[source], preset, window, v) for v in views]
        yield name, montage(tiles)


def test_the_gallery_is_what_the_program_draws(headless_program, files):
    write = os.environ.get("CIRROVEX_WRITE_GALLERY") == "1"
    for name, picture in pictures(headless_program, files):
        path = GALLERY / f"{name}.png"
        if write:
            GALLERY.mkdir(exist_ok=True)
            Image.fromarray(picture).save(path, optimize=True)
            continue
        assert path.exists(), f"{path} missing: run with CIRROVEX_WRITE_GALLERY=1"
        shown = np.asarray(Image.open(path).convert("RGB")).astype(int)
        assert shown.shape == picture.shape, name
        # Lighting rounds differently on other processors' paths by a few levels.
        off = np.abs(shown - picture).max(-1) > 6
        assert off.mean() < 0.002, (f"{path} differs from what the program draws in "
                                    f"{off.sum()} pixels: renew with CIRROVEX_WRITE_GALLERY=1")
