"""The volumes and transfer tables the render benchmarks draw, shared by our
side (written to files for cirrovex-frame) and VTK's (vtk_peer.py).

Volumes are uint8 arrays indexed [z, y, x], as the kernel sends them and as
.npy files hold them for cirrovex-frame.
"""
import gzip
import struct

import numpy as np

MRI_PATH = "/usr/share/mricron/templates/ch2.nii.gz"


def synthetic(n=256):
    """n^3 voxels of smooth structure with no voxel below 96: under the
    256-entry ramp no sample is transparent, so nothing can be skipped."""
    y, x = np.mgrid[:n, :n]
    xy = (x * 3 + y * 5).astype(np.int32)
    out = np.empty((n, n, n), dtype=np.uint8)
    for z in range(n):  # a slice at a time: 768^3 in int64 would take 10 GB
        out[z] = 96 + (xy + z * 7) % 160
    return out


def mri(path=MRI_PATH):
    """The voxels of an 8-bit NIfTI-1 file, indexed [z, y, x]."""
    raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    nx, ny, nz = struct.unpack("<3h", raw[42:48])
    offset = int(struct.unpack("<f", raw[108:112])[0])
    data = np.frombuffer(raw, dtype=np.uint8, count=nx * ny * nz, offset=offset)
    return data.reshape(nz, ny, nx)


def _weights(m, n, start, stop):
    """For output voxels start..stop-1 of n along an axis of m voxels: the two
    input voxels each lies between and the weight of the second (voxel
    centres matched; the outermost centres clamp)."""
    centre = np.clip((np.arange(start, stop) + 0.5) * m / n - 0.5, 0, m - 1)
    lo = np.floor(centre).astype(np.intp)
    return lo, np.minimum(lo + 1, m - 1), (centre - lo).astype(np.float32)


def _lerp_axis(data, axis, n, start=0, stop=None):
    lo, hi, w = _weights(data.shape[axis], n, start, n if stop is None else stop)
    shape = [1] * data.ndim
    shape[axis] = len(w)
    a = np.take(data, lo, axis=axis).astype(np.float32)
    a += w.reshape(shape) * (np.take(data, hi, axis=axis) - a)
    return a


def resampled(data, n):
    """`data` resampled to n^3 voxels by trilinear interpolation, rounded."""
    rows = _lerp_axis(_lerp_axis(data, 2, n), 1, n)
    out = np.empty((n, n, n), dtype=np.uint8)
    for z in range(0, n, 64):  # the outer axis in slabs keeps the floats small
        slab = _lerp_axis(rows, 0, n, z, min(n, z + 64))
        out[z:z + len(slab)] = np.clip(np.rint(slab), 0, 255)
    return out


def ramp_table():
    """256 entries, entry i = (i/255, i/255, i/255, i/255)."""
    return np.repeat((np.arange(256, dtype=np.float32) / 255)[:, None], 4, axis=1)
