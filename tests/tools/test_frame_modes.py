"""cirrovex-frame's compositing modes and jitter against a reference written
from the rules alone (mode_reference.py): the same picture, exactly, except
for the shading's normalisation, which may differ by a level or two, and, with
rays walked from the eye, one level more."""
import numpy as np
import pytest
from frame_tool import frame_picture, scene
from mode_reference import render

SIZE = (48, 40)
# An empty entry below, colours that change along the table, alpha that rises.
TABLE = np.array([[0, 0, 0, 0], [1, 0.5, 0.25, 0.3], [0.25, 1, 0.75, 0.6], [0.9, 0.9, 1, 1]],
                 np.float32)


VOLUME = scene(grade=18, slab=120)
VIEWS = {
    "start-up": {},
    "turned": dict(rotation=(30, -20, 10), translation=(0.1, 0, -3.5)),
}


def options_of(view, mode, jitter, linear, density, order):
    opts = ["--mode", mode, "--density", str(density), "--background", "0.1,0.2,0.3",
            "--order", order]
    for name in ("rotation", "translation"):
        if name in view:
            opts += [f"--{name}", ",".join(map(str, view[name]))]
    return opts + (["--jitter"] if jitter else []) + ([] if linear else ["--point"])


@pytest.mark.parametrize("order", ["back-to-front", "front-to-back"])
@pytest.mark.parametrize("linear", [True, False], ids=["linear", "point"])
@pytest.mark.parametrize("jitter", [False, True], ids=["steady", "jittered"])
@pytest.mark.parametrize("mode", ["composite", "mip", "shaded"])
@pytest.mark.parametrize("view", VIEWS, ids=list(VIEWS))
def test_the_frame_is_the_reference_picture(build_dir, tmp_path, view, mode, jitter, linear,
                                            order):
    density = 0.3
    got = frame_picture(build_dir, tmp_path, VOLUME, SIZE,
                        *options_of(VIEWS[view], mode, jitter, linear, density, order),
                        table=TABLE)
    expected = render(VOLUME, SIZE, TABLE, density=density, background=(0.1, 0.2, 0.3, 1),
                      mode=mode, jitter=jitter, linear=linear, **VIEWS[view])
    diff = np.abs(got.astype(int) - expected.astype(int))
    tolerance = (2 if mode == "shaded" else 0) + (order == "front-to-back" and mode != "mip")
    assert diff.max() <= tolerance, (
        f"{int((diff > tolerance).any(-1).sum())} pixels differ, by up to {diff.max()}")
    # The scene must show something of the mode: not the background alone.
    assert (expected != expected[0, 0]).any(-1).mean() > 0.1
