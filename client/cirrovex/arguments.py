"""Argument checks for the patterns Cirrovex installs, and their encoding.

A kernel matches a call against the installed pattern before it sends it;
this client does the same, so a wrong shape is a Python exception here and
never reaches the program. Byte volumes go as numeric arrays of unsigned
bytes; reals as packed arrays of float32 (when given so) or float64.
"""
import numbers

import numpy as np
from wolframclient.utils.packedarray import PackedArray

from .errors import ArgumentError


def _array(function, name, value):
    try:
        a = np.asarray(value)
    except (ValueError, TypeError) as e:
        raise ArgumentError(f"{function}: {name} is not an array ({e})") from None
    if a.dtype.kind not in "iuf":
        raise ArgumentError(f"{function}: {name} must hold numbers, not {a.dtype}")
    return a


def _shape_text(shape):
    return " x ".join("n" if d is None else str(d) for d in shape)


def _reals(function, name, value, shape):
    """An array of reals of `shape` (None: any length of at least 1)."""
    a = _array(function, name, value)
    if a.ndim != len(shape) or any(
            (d is None and n < 1) or (d is not None and n != d) for d, n in zip(shape, a.shape)):
        raise ArgumentError(
            f"{function}: {name} must be {_shape_text(shape)} reals, got shape {a.shape}")
    a = np.ascontiguousarray(a, dtype=np.float32 if a.dtype == np.float32 else np.float64)
    return a.view(PackedArray)


def byte_volume(function, vol):
    a = _array(function, "vol", vol)
    if a.dtype.kind == "f":
        raise ArgumentError(f"{function}: vol must hold integers, not {a.dtype}")
    if a.ndim != 3:
        raise ArgumentError(f"{function}: vol must be a 3-D array, got {a.ndim}-D")
    if a.size == 0:
        raise ArgumentError(f"{function}: vol has no voxels (shape {a.shape})")
    if a.dtype != np.uint8 and (a.min() < 0 or a.max() > 255):
        raise ArgumentError(f"{function}: vol values must be in 0..255, got {a.min()}..{a.max()}")
    return [np.ascontiguousarray(a, dtype=np.uint8)]


def transfer_function(function, tf):
    return [_reals(function, "tf", tf, (None, 4))]


def clipping_box(function, cb):
    return [_reals(function, "cb", cb, (3, 2))]


def view_matrix(function, vm):
    return [_reals(function, "vm", vm, (4, 4))]


def volume_motion(function, mv):
    return [_reals(function, "mv", mv, (6,))]


def background(function, r, g, b):
    out = []
    for name, v in zip("rgb", (r, g, b)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise ArgumentError(f"{function}: {name} must be a real number, got {v!r}")
        out.append(float(v))
    return out


def nothing(function):
    return []


# The patterns this client knows, as the program installs them.
CHECKS = {
    "SubmitByteVolume[vol_?(ArrayQ[#,3,IntegerQ]&)]": byte_volume,
    "SubmitTransferFunction[tf:{{_Real,_Real,_Real,_Real}..}]": transfer_function,
    "SubmitClippingBox[cb:{{_Real,_Real},{_Real,_Real},{_Real,_Real}}]": clipping_box,
    "SubmitViewMatrix[vm_?MatrixQ /; Dimensions[vm]==={4,4}]": view_matrix,
    "SubmitVolumeMotion[mv:{x_Real,y_Real,z_Real,Rx_Real,Ry_Real,Rz_Real}]": volume_motion,
    "SubmitBackground[RGBColor[r_Real,g_Real,b_Real]]": background,
    "CUDADeviceProperties[]": nothing,
}
