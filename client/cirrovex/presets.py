"""Named transfer functions, made for the value window a volume is mapped with.

Each preset is a look: a few control points (value, red, green, blue,
alpha), linear between them and constant beyond the ends, and the density,
compositing mode and brightness they were made for. The CT presets place
their points in Hounsfield units, so they fit any window that holds the
tissues; the others at fractions of the window (0 its low end, 1 its high
end).
"""
from __future__ import annotations

from typing import Dict, NamedTuple, Sequence, Tuple

import numpy as np

from .data import check_window
from .errors import ArgumentError


class Preset(NamedTuple):
    """A look: the transfer function's control points and the render
    parameters it was made for."""

    points: Tuple[Tuple[float, float, float, float, float], ...]
    # True: the values are fractions of the window; False: data values.
    relative: bool
    density: float = 0.05
    mode: str = "Composite"
    brightness: float = 1.0


# Hounsfield units of published CT practice: air -1000, lung -900 to -500,
# fat -120 to -60, water 0, soft tissue and unenhanced blood 20 to 60,
# contrast-filled vessels 200 to 500, cancellous bone 300 to 800, cortical
# bone 1000 and more. The alphas and densities are chosen so that the tissue
# a preset is for stops a ray within a few millimetres of a head-sized box
# (about 14 steps of 0.005 per 7 mm), and what it is not for lets rays through.
PRESETS: Dict[str, Preset] = {
    # Bone ivory and opaque, lit: the skull of a head CT; everything softer
    # than about 200 HU clear.
    "ct-bone": Preset(((180, 0.9, 0.8, 0.65, 0.0), (300, 0.95, 0.85, 0.7, 0.25),
                       (500, 1.0, 0.93, 0.8, 0.8), (900, 1.0, 0.97, 0.9, 1.0)), False,
                      density=0.3, mode="Shaded", brightness=1.3),
    # Fat faint yellow, muscle and organs red, bone white; air and lung clear.
    "ct-soft-tissue": Preset(((-400, 0.8, 0.6, 0.4, 0.0), (-120, 0.9, 0.75, 0.45, 0.015),
                              (-60, 0.9, 0.75, 0.45, 0.015), (0, 0.75, 0.3, 0.25, 0.02),
                              (40, 0.8, 0.3, 0.25, 0.12), (150, 0.9, 0.5, 0.4, 0.3),
                              (300, 1.0, 0.95, 0.85, 0.8), (700, 1.0, 1.0, 0.95, 1.0)), False,
                             density=0.1, mode="Composite", brightness=1.0),
    # Lung tissue pale blue and thin as glass, vessels and airway walls
    # pink, the chest wall faint; the air inside and outside clear.
    "ct-lung": Preset(((-950, 0.5, 0.6, 0.9, 0.0), (-850, 0.55, 0.65, 0.95, 0.03),
                       (-600, 0.7, 0.75, 0.95, 0.08), (-300, 0.95, 0.55, 0.55, 0.3),
                       (0, 0.95, 0.45, 0.4, 0.15), (100, 0.9, 0.5, 0.45, 0.05),
                       (300, 1.0, 0.95, 0.85, 0.3)), False,
                      density=0.1, mode="Composite", brightness=1.2),
    # Contrast-filled vessels red and opaque, bone ivory behind them; soft
    # tissue and unenhanced blood clear.
    "ct-angio": Preset(((120, 0.8, 0.1, 0.1, 0.0), (180, 0.85, 0.15, 0.1, 0.4),
                        (350, 1.0, 0.3, 0.2, 0.9), (550, 1.0, 0.8, 0.6, 0.9),
                        (900, 1.0, 0.95, 0.85, 1.0)), False,
                       density=0.5, mode="Shaded", brightness=1.3),
    # A whole T1 head scaled over its range (fat the brightest, white
    # matter at about 0.43, grey matter at 0.3): grey matter pink and white
    # matter cream, lit, so that the brain's surface shows its folds; the
    # scalp's fat and the darker skin, bone and fluid clear.
    "mr-t1": Preset(((0.20, 0.8, 0.5, 0.45, 0.0), (0.26, 0.85, 0.55, 0.5, 0.05),
                     (0.31, 0.9, 0.6, 0.55, 0.5), (0.38, 1.0, 0.85, 0.75, 0.9),
                     (0.46, 1.0, 0.93, 0.82, 1.0), (0.50, 1.0, 0.9, 0.6, 0.0),
                     (1.00, 1.0, 0.8, 0.3, 0.0)), True,
                    density=0.3, mode="Shaded", brightness=1.3),
    # Black and clear at the window's low end to white and opaque at its high end.
    "grey-ramp": Preset(((0.0, 0.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0, 1.0, 1.0)), True,
                        density=0.05, mode="Composite", brightness=1.0),
}


def _named(name: str) -> Preset:
    try:
        return PRESETS[name]
    except (KeyError, TypeError):
        raise ArgumentError(f"no preset {name!r}; there are {', '.join(PRESETS)}") from None


def preset(name: str, window: Sequence[float], n: int = 256) -> np.ndarray:
    """The preset `name` as an n x 4 float32 transfer function for a volume
    mapped to bytes with `window` (lo, hi), as to_bytes does: entry i holds
    the preset's colour at the value of its texel centre, lo + (i + 0.5) /
    n * (hi - lo)."""
    points, relative = _named(name)[:2]
    if not isinstance(n, int) or n < 2:
        raise ArgumentError(f"a transfer function needs at least 2 entries, got {n!r}")
    lo, hi = check_window(window)
    fractions = (np.arange(n) + 0.5) / n
    values = fractions if relative else lo + fractions * (hi - lo)
    table = np.asarray(points, np.float64)
    out = np.stack([np.interp(values, table[:, 0], table[:, c]) for c in range(1, 5)],
                   axis=1).astype(np.float32)
    if not relative:
        # The end bytes stand for everything beyond the window: in a window
        # narrower than the data, air clamped up to the low end must not
        # take the colour of the tissue there, nor bone clamped down to the
        # high end that of softer tissue. They take the colours beyond the
        # preset's ends (air clear, bone opaque).
        out[0], out[-1] = table[0, 1:], table[-1, 1:]
    return out
