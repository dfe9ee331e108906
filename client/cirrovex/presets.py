"""Named transfer functions, made for the value window a volume is mapped with.

Each preset is a few control points (value, red, green, blue, alpha),
linear between them and constant beyond the ends. The CT presets place
their points in Hounsfield units, so they fit any window that holds the
tissues; the others at fractions of the window (0 its low end, 1 its high
end). Alphas suit the default density of 0.05.
"""
from __future__ import annotations

from typing import Dict, NamedTuple, Sequence, Tuple

import numpy as np

from .data import check_window
from .errors import ArgumentError


class Preset(NamedTuple):
    points: Tuple[Tuple[float, float, float, float, float], ...]
    # True: the values are fractions of the window; False: data values.
    relative: bool


PRESETS: Dict[str, Preset] = {
    # Bone opaque and ivory; everything softer than 150 HU clear.
    "ct-bone": Preset(((150, 0.9, 0.75, 0.6, 0.0), (300, 0.95, 0.85, 0.7, 0.3),
                       (700, 1.0, 0.95, 0.85, 0.9), (1500, 1.0, 1.0, 0.95, 1.0)), False),
    # Skin and fat faint, muscle and organs red, bone white; air and lung clear.
    "ct-soft-tissue": Preset(((-500, 0.8, 0.6, 0.4, 0.0), (-100, 0.9, 0.75, 0.5, 0.02),
                              (20, 0.75, 0.3, 0.25, 0.08), (80, 0.85, 0.4, 0.3, 0.25),
                              (250, 0.95, 0.9, 0.8, 0.6), (700, 1.0, 1.0, 0.95, 1.0)), False),
    # A T1 head scaled to its range: faint skin, reddish grey matter, opaque
    # cream white matter, yellow fat and marrow.
    "mr-t1": Preset(((0.10, 0.9, 0.6, 0.5, 0.0), (0.20, 0.9, 0.6, 0.5, 0.04),
                     (0.30, 0.8, 0.4, 0.35, 0.04), (0.36, 0.7, 0.2, 0.2, 0.12),
                     (0.42, 0.8, 0.45, 0.4, 0.3), (0.48, 1.0, 0.92, 0.8, 1.0),
                     (0.56, 1.0, 0.92, 0.8, 1.0), (0.65, 1.0, 0.8, 0.3, 0.3),
                     (1.00, 1.0, 0.8, 0.3, 0.3)), True),
    # Black and clear at the window's low end to white and opaque at its high end.
    "grey-ramp": Preset(((0.0, 0.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0, 1.0, 1.0)), True),
}


def preset(name: str, window: Sequence[float], n: int = 256) -> np.ndarray:
    """The preset `name` as an n x 4 float32 transfer function for a volume
    mapped to bytes with `window` (lo, hi), as to_bytes does: entry i holds
    the preset's colour at the value of its texel centre, lo + (i + 0.5) /
    n * (hi - lo)."""
    try:
        points, relative = PRESETS[name]
    except KeyError:
        raise ArgumentError(f"no preset {name!r}; there are {', '.join(PRESETS)}") from None
    if not isinstance(n, int) or n < 2:
        raise ArgumentError(f"a transfer function needs at least 2 entries, got {n!r}")
    lo, hi = check_window(window)
    fractions = (np.arange(n) + 0.5) / n
    values = fractions if relative else lo + fractions * (hi - lo)
    table = np.asarray(points, np.float64)
    return np.stack([np.interp(values, table[:, 0], table[:, c]) for c in range(1, 5)],
                    axis=1).astype(np.float32)
