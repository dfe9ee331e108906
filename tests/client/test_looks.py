"""The presets' looks on slabs of known tissue: how much of the background a
slab lets through, measured as the difference between two frames on black
and on white (the background's share of a pixel is the rays' transmittance),
in the preset's own density and mode and in the windows CT is read in."""
import numpy as np
import pytest

import cirrovex

# Head-sized: 200 slices of 1 mm along the line of sight.
SLICES = 200

WIDE, SOFT, LUNG, BONE, NARROW = (-1024, 3071), (-160, 240), (-1350, 150), (-500, 1500), (300, 2000)
CT = ["ct-bone", "ct-soft-tissue", "ct-lung", "ct-angio"]


def slab(value, thickness, background=-1000):
    """A volume of `background` with a slab `thickness` slices deep of `value`
    across the middle of the line of sight."""
    vol = np.full((SLICES, 40, 40), background, np.int16)
    start = (SLICES - thickness) // 2
    vol[start:start + thickness] = value
    return vol


@pytest.fixture(scope="module")
def cv(headless_program):
    with cirrovex.launch(headless_program, window=False, backend="cpu", timeout=60) as session:
        session.set_window_size(16, 16)
        yield session


def transmittance(cv, name, window, volume, mode=None):
    """The share of the background that the centre rays let through, in
    the preset's look (its brightness set to 1, so that nothing clamps)."""
    look = cirrovex.PRESETS[name]
    cv.submit_transfer_function(cirrovex.preset(name, window))
    cv.set_render_parameters(look.density, 1.0, 0.0, 1.0)
    cv.set_render_mode(mode or look.mode)
    cv.set_view((0, 0, 0), (0, 0, -3))
    cv.submit_byte_volume(cirrovex.to_bytes(volume, window))
    frames = []
    for background in (0, 1):
        cv.submit_background(background, background, background)
        frames.append(cv.frame()[7:9, 7:9, :3].astype(int))
    return float((frames[1] - frames[0]).mean()) / 255


@pytest.mark.parametrize("name", CT)
def test_ct_air_is_clear_in_any_window(cv, name):
    # Air clamped up to the low end of a window narrower than the data
    # reads byte 0, which stands for "this value or less": it must not take
    # the colour of the tissue at the window's end.
    air = np.full((SLICES, 40, 40), -1000, np.int16)
    for window in (WIDE, SOFT, LUNG, BONE, NARROW):
        assert transmittance(cv, name, window, air) == 1.0, window


# (preset, window, tissue HU or byte, slices of 1 mm, mode, least, most
# transmittance): what each look is for stops the rays; what it is not for
# lets them through.
LOOKS = [
    # A 6 mm skull is opaque, lit or not, in a wide and a bone window.
    ("ct-bone", WIDE, 1300, 6, "Composite", 0, 0.05),
    ("ct-bone", WIDE, 1300, 6, "Shaded", 0, 0.05),
    ("ct-bone", BONE, 1300, 6, "Shaded", 0, 0.05),
    ("ct-bone", WIDE, 40, 100, None, 0.999, 1),          # soft tissue clear
    ("ct-soft-tissue", SOFT, 40, 30, None, 0, 0.6),      # muscle shows
    ("ct-soft-tissue", SOFT, -100, 10, None, 0.8, 1),    # fat faint
    ("ct-soft-tissue", SOFT, 1000, 10, None, 0, 0.2),    # bone above the window opaque
    ("ct-lung", LUNG, -850, 100, None, 0.2, 0.9),        # lung as glass
    ("ct-lung", LUNG, 40, 5, None, 0, 0.9),              # vessels show in it
    ("ct-angio", WIDE, 300, 5, None, 0, 0.1),            # a contrast-filled vessel
    ("ct-angio", WIDE, 40, 50, None, 0.999, 1),          # unenhanced blood clear
]


@pytest.mark.parametrize("name, window, value, thickness, mode, least, most", LOOKS)
def test_each_look_shows_its_tissue(cv, name, window, value, thickness, mode, least, most):
    t = transmittance(cv, name, window, slab(value, thickness), mode)
    assert least <= t <= most


def test_mr_t1_shows_the_brain_not_the_scalp_fat(cv):
    # A T1 head over its range: white matter (0.43) a few millimetres deep
    # is opaque and grey matter (0.3) nearly so; scalp fat (0.8) and fluid
    # (0.1) are clear (volumes of them alone: their edges with darker
    # tissue pass through the brain's values).
    for fraction, thickness, least, most in [(0.43, 4, 0, 0.05), (0.3, 8, 0, 0.3),
                                             (0.8, SLICES, 0.999, 1), (0.1, SLICES, 0.999, 1)]:
        vol = slab(round(255 * fraction), thickness, background=25).astype(np.uint8)
        assert least <= transmittance(cv, "mr-t1", (0, 255), vol) <= most, fraction
