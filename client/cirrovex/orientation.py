"""Where a volume's axes lie in the patient, and the named views.

An orientation is a 3 x 3 matrix whose columns are the unit directions, in
the patient's RAS+ space (x to the Right, y to the Anterior, z to the
Superior), of the renderer's x, y and z axes (the volume's last, second and
first index). A NIfTI file gives it through its sform or qform; other files
have none, and the named views then take x, y, z as right, anterior,
superior.

A named view is the rotation that puts the named side of the patient
towards the eye (the eye looks along -z) with the head up the picture (for
the views from above and below: the face up). A rotation cannot undo a
mirror, so an orientation stored left-handed (a NIfTI file in LAS order, the
common radiological storage) is first made right-handed by reversing the
volume's last index: `upright()` does both.
"""
from __future__ import annotations

import math
from typing import Dict, NamedTuple, Optional, Tuple

import numpy as np

from .errors import ArgumentError

# Rows: the patient's directions (RAS) that become the eye's x (right), y (up)
# and z (towards the viewer). Each is a proper rotation, so nothing is
# mirrored: from the front the patient's left is on the picture's right.
_VIEWS: Dict[str, Tuple[Tuple[int, int, int], ...]] = {
    "anterior": ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    "posterior": ((1, 0, 0), (0, 0, 1), (0, -1, 0)),
    "left": ((0, -1, 0), (0, 0, 1), (-1, 0, 0)),
    "right": ((0, 1, 0), (0, 0, 1), (1, 0, 0)),
    "superior": ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    "inferior": ((-1, 0, 0), (0, 1, 0), (0, 0, -1)),
}

VIEWS = tuple(_VIEWS)


def from_affine(affine: np.ndarray) -> np.ndarray:
    """The orientation of a voxel-to-RAS affine (4 x 4 or 3 x 3 part): its
    columns made unit length and orthogonal in order (Gram-Schmidt), as the
    file programs make them, so that a sheared matrix still gives a
    rotation or a mirror of one."""
    m = np.asarray(affine, np.float64)[:3, :3]
    out = np.zeros((3, 3))
    for c in range(3):
        v = m[:, c].copy()
        for p in range(c):
            v -= (v @ out[:, p]) * out[:, p]
        norm = float(np.linalg.norm(v))
        if not np.isfinite(norm) or norm < 1e-12:
            raise ArgumentError(f"the orientation's axes {m.tolist()} are not independent")
        out[:, c] = v / norm
    return out


def nifti_orientation(header) -> Optional[np.ndarray]:
    """A NIfTI header's orientation: the sform when its code is set, else
    the qform when its code is set, else None (orientation unknown), as
    niftilib chooses for the file programs."""
    for affine, code in (header.get_sform(coded=True), header.get_qform(coded=True)):
        if code and affine is not None and np.all(np.isfinite(affine)):
            try:
                return from_affine(affine)
            except ArgumentError:
                return None
    return None


class Upright(NamedTuple):
    """What upright() gives: the volume to send, its orientation, and
    whether its last index was reversed."""

    data: np.ndarray
    orientation: np.ndarray
    mirrored: bool


def upright(data: np.ndarray, orientation: Optional[np.ndarray]) -> Upright:
    """The volume with a right-handed orientation: a left-handed one has its
    last index (x) reversed, and the orientation's x column negated with it."""
    if orientation is None:
        return Upright(data, np.eye(3), False)
    axes = np.asarray(orientation, np.float64)
    if np.linalg.det(axes) > 0:
        return Upright(data, axes, False)
    return Upright(data[:, :, ::-1], axes * np.array([-1.0, 1.0, 1.0]), True)


def _euler(r: np.ndarray) -> Tuple[float, float, float]:
    """Angles (rx, ry, rz) in degrees with r = Rz(rz) Ry(ry) Rx(rx), each
    counter-clockwise about a fixed axis, as the renderer's view rotation."""
    s = max(-1.0, min(1.0, -float(r[2, 0])))
    ry = math.asin(s)
    if abs(s) < 1.0 - 1e-9:
        rx = math.atan2(r[2, 1], r[2, 2])
        rz = math.atan2(r[1, 0], r[0, 0])
    else:  # ry = +-90 degrees: only rx -+ rz is fixed; rz = 0
        rx = math.atan2(-r[1, 2], r[1, 1])
        rz = 0.0
    degrees = tuple(round(math.degrees(a), 9) + 0.0 for a in (rx, ry, rz))
    return degrees  # type: ignore[return-value]


def view_rotation(name: str, orientation: Optional[np.ndarray] = None) -> Tuple[float, float, float]:
    """The view rotation (degrees about x, y, z) that shows the side `name`
    of a volume with `orientation` (right-handed: see upright(); None takes
    the volume's x, y, z as right, anterior, superior)."""
    try:
        eye_from_patient = np.array(_VIEWS[name], np.float64)
    except (KeyError, TypeError):
        raise ArgumentError(f"no view {name!r}; there are {', '.join(VIEWS)}") from None
    axes = np.eye(3) if orientation is None else np.asarray(orientation, np.float64)
    if np.linalg.det(axes) <= 0:
        raise ArgumentError("a left-handed orientation needs its volume mirrored first "
                            "(cirrovex.orientation.upright)")
    return _euler(eye_from_patient @ axes)
