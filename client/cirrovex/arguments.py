"""Argument checks for the functions Cirrovex installs, and their encoding.

A kernel matches a call against the installed pattern before it sends it;
this client does the same, so a wrong shape or value is a Python exception
here and never reaches the program. Byte volumes go as numeric arrays of
unsigned bytes; reals as packed arrays of float32 (when given so) or
float64; the window size as a list of two integers.
"""
from __future__ import annotations

import numbers
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

from .errors import ArgumentError
from .expressions import Symbol
from .orientation import from_affine
from .wxf import Packed

RENDER_MODES = ("Composite", "MaximumIntensity", "Shaded")
COMPOSITING_ORDERS = ("FrontToBack", "BackToFront")
LARGEST_WINDOW = 8192


def _array(function: str, name: str, value: Any) -> np.ndarray:
    try:
        a = np.asarray(value)
    except (ValueError, TypeError) as e:
        raise ArgumentError(f"{function}: {name} is not an array ({e})") from None
    if a.dtype.kind not in "iuf":
        raise ArgumentError(f"{function}: {name} must hold numbers, not {a.dtype}")
    return a


def _shape_text(shape: Sequence[Optional[int]]) -> str:
    return " x ".join("n" if d is None else str(d) for d in shape)


def _reals(function: str, name: str, value: Any, shape: Sequence[Optional[int]]) -> Packed:
    """An array of reals of `shape` (None: any length of at least 1)."""
    a = _array(function, name, value)
    if a.ndim != len(shape) or any(
            (d is None and n < 1) or (d is not None and n != d) for d, n in zip(shape, a.shape)):
        raise ArgumentError(
            f"{function}: {name} must be {_shape_text(shape)} reals, got shape {a.shape}")
    a = np.ascontiguousarray(a, dtype=np.float32 if a.dtype == np.float32 else np.float64)
    return Packed(a)


def _finite_reals(function: str, name: str, value: Any, n: int, positive: bool = False) -> Packed:
    reals = _reals(function, name, value, (n,))
    a = reals.array
    # Checked as the float32 the program keeps, so that 1e300 is refused here too.
    with np.errstate(over="ignore"):
        kept = a.astype(np.float32)
    if not np.all(np.isfinite(kept)):
        raise ArgumentError(f"{function}: {name} must be finite reals, got {a.tolist()}")
    if positive and not np.all(kept > 0):
        raise ArgumentError(f"{function}: {name} must be greater than 0, got {a.tolist()}")
    return reals


def byte_volume(function: str, vol: Any) -> List[Any]:
    a = _array(function, "vol", vol)
    if a.dtype.kind == "f":
        raise ArgumentError(f"{function}: vol must hold integers, not {a.dtype} "
                            "(cirrovex.to_bytes maps any numbers to bytes)")
    if a.ndim != 3:
        raise ArgumentError(f"{function}: vol must be a 3-D array, got {a.ndim}-D")
    if a.size == 0:
        raise ArgumentError(f"{function}: vol has no voxels (shape {a.shape})")
    if a.dtype != np.uint8 and (a.min() < 0 or a.max() > 255):
        raise ArgumentError(f"{function}: vol values must be in 0..255, got {a.min()}..{a.max()} "
                            "(cirrovex.to_bytes maps any numbers to bytes)")
    return [np.ascontiguousarray(a, dtype=np.uint8)]


def transfer_function(function: str, tf: Any) -> List[Any]:
    return [_reals(function, "tf", tf, (None, 4))]


def clipping_box(function: str, cb: Any) -> List[Any]:
    return [_reals(function, "cb", cb, (3, 2))]


def view_matrix(function: str, vm: Any) -> List[Any]:
    return [_reals(function, "vm", vm, (4, 4))]


def volume_motion(function: str, mv: Any) -> List[Any]:
    return [_reals(function, "mv", mv, (6,))]


def background(function: str, r: Any, g: Any, b: Any) -> List[Any]:
    out = []
    for name, v in zip("rgb", (r, g, b)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise ArgumentError(f"{function}: {name} must be a real number, got {v!r}")
        out.append(float(v))
    return out


def nothing(function: str) -> List[Any]:
    return []


def render_parameters(function: str, values: Any) -> List[Any]:
    return [_finite_reals(function, "{density, brightness, offset, scale}", values, 4)]


def voxel_spacing(function: str, spacing: Any) -> List[Any]:
    return [_finite_reals(function, "spacing", spacing, 3, positive=True)]


def view(function: str, values: Any) -> List[Any]:
    return [_finite_reals(function, "{rx, ry, rz, tx, ty, tz}", values, 6)]


def window_size(function: str, width: Any, height: Any) -> List[Any]:
    size = []
    for name, v in (("width", width), ("height", height)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Integral):
            raise ArgumentError(f"{function}: {name} must be an integer, got {v!r}")
        if not 1 <= v <= LARGEST_WINDOW:
            raise ArgumentError(f"{function}: {name} must be 1 to {LARGEST_WINDOW}, got {v}")
        size.append(int(v))
    return [size]


def _one_of(function: str, name: str, value: Any, choices: Sequence[str]) -> List[Any]:
    if value not in choices:
        raise ArgumentError(f"{function}: {name} must be one of {', '.join(choices)}, "
                            f"got {value!r}")
    return [str(value)]


def render_mode(function: str, mode: Any) -> List[Any]:
    return _one_of(function, "mode", mode, RENDER_MODES)


def jitter(function: str, on: Any) -> List[Any]:
    if not isinstance(on, (bool, np.bool_)):
        raise ArgumentError(f"{function}: on must be True or False, got {on!r}")
    return [Symbol("True" if on else "False")]


def compositing_order(function: str, order: Any) -> List[Any]:
    return _one_of(function, "order", order, COMPOSITING_ORDERS)


def orientation(function: str, axes: Any) -> List[Any]:
    """A 3 x 3 matrix of finite reals with independent columns (the patient
    directions of x, y, z; sizes and shear are the program's to take off),
    or None for no orientation, sent as {}."""
    if axes is None:
        return [[]]
    reals = _reals(function, "orientation", axes, (3, 3))
    with np.errstate(over="ignore"):
        kept = reals.array.astype(np.float32).astype(np.float64)
    if not np.all(np.isfinite(kept)):
        raise ArgumentError(f"{function}: orientation must be finite reals, got "
                            f"{reals.array.tolist()}")
    try:
        from_affine(kept)  # as the program makes them unit and orthogonal
    except ArgumentError as e:
        raise ArgumentError(f"{function}: {e}") from None
    return [reals]


Check = Callable[..., List[Any]]

# The seven functions of the plain program, by the exact patterns they are
# installed with.
PATTERNS: Dict[str, Check] = {
    "SubmitByteVolume[vol_?(ArrayQ[#,3,IntegerQ]&)]": byte_volume,
    "SubmitTransferFunction[tf:{{_Real,_Real,_Real,_Real}..}]": transfer_function,
    "SubmitClippingBox[cb:{{_Real,_Real},{_Real,_Real},{_Real,_Real}}]": clipping_box,
    "SubmitViewMatrix[vm_?MatrixQ /; Dimensions[vm]==={4,4}]": view_matrix,
    "SubmitVolumeMotion[mv:{x_Real,y_Real,z_Real,Rx_Real,Ry_Real,Rz_Real}]": volume_motion,
    "SubmitBackground[RGBColor[r_Real,g_Real,b_Real]]": background,
    "CUDADeviceProperties[]": nothing,
}

# The extended functions, by name, with the number of values in their one
# list argument (0: no argument, None: one value that is not a list).
NAMES: Dict[str, Tuple[Check, Optional[int]]] = {
    "SubmitRenderParameters": (render_parameters, 4),
    "SubmitVoxelSpacing": (voxel_spacing, 3),
    "SubmitView": (view, 6),
    "ResetView": (nothing, 0),
    "SubmitWindowSize": (window_size, 2),
    "GetFrame": (nothing, 0),
    "GetState": (nothing, 0),
    "SubmitRenderMode": (render_mode, None),
    "SubmitJitter": (jitter, None),
    "SubmitCompositingOrder": (compositing_order, None),
    "SubmitOrientation": (orientation, None),
}


def _spread(check: Check) -> Check:
    """The values of the one list as the call's arguments, as a pattern like
    f[{w_Integer, h_Integer}] with the arguments { w, h } has them sent."""
    def spread(function: str, *args: Any) -> List[Any]:
        (values,) = check(function, *args)
        if isinstance(values, Packed):
            return [float(v) for v in values.array]
        return list(values)
    return spread


def check(name: str, pattern: str, arity: int) -> Optional[Check]:
    """The check of an installed function, giving the call's argument list;
    None when this client does not know how to call it."""
    if pattern in PATTERNS:
        return PATTERNS[pattern]
    if name not in NAMES:
        return None
    known, count = NAMES[name]
    if arity == (0 if count == 0 else 1):
        return known
    if count and arity == count:
        return _spread(known)
    return None
