"""Volumes from files and from any numeric array, as the renderer takes them.

The renderer's index order: the first index runs along the picture's z,
the last along x. A NIfTI voxel (i, j, k) is the renderer's texel (x, y, z),
so a NIfTI array is transposed; a .npy file is taken as it is.
"""
from __future__ import annotations

import os
import pathlib
import warnings
import zlib
from typing import Any, NamedTuple, Optional, Sequence, Set, Tuple, Union

import numpy as np

from .errors import ArgumentError, CirrovexError
from .orientation import nifti_orientation

Window = Tuple[float, float]
PathLike = Union[str, "os.PathLike[str]"]

# Elements converted at a time, so that mapping a large volume needs only
# a bounded amount of float64 scratch memory.
_CHUNK = 1 << 22


class _Pair(NamedTuple):
    data: np.ndarray
    spacing: Tuple[float, float, float]


class Volume(_Pair):
    """A volume in the renderer's index order and its voxel spacing (first
    index first, in the file's unit). It unpacks as (data, spacing);
    `spacing_source` says where the spacing came from ("nifti header",
    "dicom headers", "imagej metadata", "ome metadata", "argument", or
    "default" for 1, 1, 1), and `orientation` is the 3 x 3 matrix whose
    columns are the patient's (RAS+) directions of the renderer's x, y, z
    axes (see cirrovex.orientation), or None when the file does not say."""

    # Class defaults for copies made without __new__ (_replace, pickling).
    spacing_source: str = "default"
    orientation: Optional[np.ndarray] = None

    def __new__(cls, data: np.ndarray, spacing: Sequence[float], spacing_source: str = "default",
                orientation: Optional[np.ndarray] = None) -> "Volume":
        self = super().__new__(cls, data, tuple(float(s) for s in spacing))
        self.spacing_source, self.orientation = spacing_source, orientation
        return self


def _numbers(array: Any, what: str = "array") -> np.ndarray:
    a = np.asarray(array)
    if a.dtype.kind not in "biuf":
        raise ArgumentError(f"{what} must hold numbers or booleans, not {a.dtype}")
    return a


def value_window(array: Any) -> Window:
    """The window that maps `array` whole: 0..255 for bytes, 0..1 for
    booleans, else its smallest and largest finite values."""
    a = _numbers(array)
    if a.dtype == np.uint8:
        return (0.0, 255.0)
    if a.dtype.kind == "b":
        return (0.0, 1.0)
    if a.dtype.kind == "f":
        finite = a[np.isfinite(a)]
        if finite.size == 0:
            return (0.0, 1.0)
        return (float(finite.min()), float(finite.max()))
    if a.size == 0:
        return (0.0, 1.0)
    return (float(a.min()), float(a.max()))


def check_window(window: Sequence[float]) -> Window:
    try:
        lo, hi = (float(v) for v in window)
    except (TypeError, ValueError):
        raise ArgumentError(f"a window is two numbers (lo, hi), got {window!r}") from None
    if not (np.isfinite(lo) and np.isfinite(hi) and lo <= hi):
        raise ArgumentError(f"a window needs finite lo <= hi, got ({lo}, {hi})")
    return lo, hi


def to_bytes(array: Any, window: Optional[Sequence[float]] = None) -> np.ndarray:
    """The array mapped to bytes: lo to 0, hi to 255, linearly, rounded to
    the nearest byte (halves up) and clamped (NaN becomes 0). Any numeric or boolean
    array; the window defaults to value_window(array), so bytes stay as
    they are and booleans become 0 and 255. A window of one value (lo ==
    hi) maps values from it up to 255 and those below to 0."""
    a = _numbers(array)
    lo, hi = value_window(a) if window is None else check_window(window)
    if a.dtype == np.uint8 and (lo, hi) == (0.0, 255.0):
        return np.ascontiguousarray(a)
    a = a.reshape(1, *a.shape) if a.ndim == 0 else a
    out = np.empty(a.shape, np.uint8)
    # Slabs along the first index: no copy of the whole input, whatever its layout.
    step = max(1, _CHUNK // max(1, a[:1].size))
    for start in range(0, a.shape[0], step):
        v = a[start:start + step].astype(np.float64)
        if hi > lo:
            # Half up, as cirrovex-view and cirrovex-frame map a window.
            v = np.floor(np.clip((v - lo) * (255.0 / (hi - lo)), 0.0, 255.0) + 0.5)
        else:
            v = np.where(v >= lo, 255.0, 0.0)
        out[start:start + step] = np.nan_to_num(v, nan=0.0)
    return out.reshape(np.shape(array))


def _nifti_values(image: Any) -> np.ndarray:
    """The image's values with its scaling applied, non-finite stored floats
    read as 0 first, as niftilib (and so cirrovex-view) reads them."""
    from nibabel.volumeutils import apply_read_scaling
    proxy = image.dataobj
    if not hasattr(proxy, "get_unscaled"):
        return np.asanyarray(proxy)
    raw = np.asanyarray(proxy.get_unscaled())
    if raw.dtype.kind == "f" and not np.isfinite(raw).all():
        raw = np.where(np.isfinite(raw), raw, raw.dtype.type(0))
    return apply_read_scaling(raw, proxy.slope, proxy.inter)


def _nifti(path: pathlib.Path) -> Volume:
    try:
        import nibabel  # optional: only NIfTI files need it
        from nibabel.filebasedimages import ImageFileError
        from nibabel.spatialimages import HeaderDataError
    except ImportError:
        raise CirrovexError(f"reading {path} needs nibabel: pip install nibabel") from None
    try:
        image = nibabel.load(str(path))
        data = _nifti_values(image)
    except (OSError, EOFError, ValueError, zlib.error, ImageFileError, HeaderDataError) as e:
        raise CirrovexError(f"cannot read {path}: {e}") from None
    while data.ndim > 3 and data.shape[-1] == 1:
        data = data[..., 0]
    if data.ndim != 3:
        raise CirrovexError(f"{path}: a volume has 3 dimensions, this image {data.shape}")
    # As the file programs read pixdim: its size, and 1 where it is 0 or not a number.
    zooms = [abs(float(z)) for z in image.header.get_zooms()[:3]]
    if not all(np.isfinite(z) and z > 0 for z in zooms):
        warnings.warn(f"{path}: voxel sizes {zooms} are not all positive; 1 used instead")
        zooms = [z if np.isfinite(z) and z > 0 else 1.0 for z in zooms]
    # NIfTI's (i, j, k) is the renderer's (x, y, z): the first index goes
    # last; the orientation's columns are already i, j, k = x, y, z.
    return Volume(data.transpose(2, 1, 0), (zooms[2], zooms[1], zooms[0]), "nifti header",
                  nifti_orientation(image.header))


_warned: Set[str] = set()


def _suffix(path: pathlib.Path) -> str:
    name = path.name.lower()
    return ".nii.gz" if name.endswith(".nii.gz") else path.suffix.lower()


def _has_dicom(folder: pathlib.Path) -> bool:
    """Whether the folder looks like a DICOM series: a file with the DICM
    marker at byte 128 (the standard's file format)."""
    for p in folder.iterdir():
        if p.is_file():
            try:
                with open(p, "rb") as f:
                    if f.read(132)[128:] == b"DICM":
                        return True
            except OSError:
                continue
    return False


def _read(path: pathlib.Path, suffix: str, options: dict) -> Volume:
    if path.is_dir():
        if any(p.suffix.lower() in (".tif", ".tiff") for p in path.iterdir()) and not _has_dicom(
                path):
            suffix = ".tif"
        else:
            suffix = ".dcm"
    if suffix in (".nii", ".nii.gz"):
        return _nifti(path)
    if suffix == ".npy":
        try:
            return Volume(np.load(path, allow_pickle=False), (1.0, 1.0, 1.0))
        except (OSError, ValueError) as e:
            raise CirrovexError(f"cannot read {path}: {e}") from None
    if suffix in (".dcm", ".dicom", ".ima"):
        from .dicom_series import read_series
        s = read_series(path, options["series"])
        # The series gives each index's step (first index first); the
        # orientation's columns are the renderer's x, y, z: the last index first.
        return Volume(s.data, s.spacing, "dicom headers", s.direction[::-1].T.copy())
    if suffix in (".tif", ".tiff"):
        from .tiff_stack import read_stack
        data, found = read_stack(path)
        return Volume(data, *found) if found else Volume(data, (1.0, 1.0, 1.0))
    if options["shape"] is not None:
        from .raw_file import read_raw
        return Volume(read_raw(path, options["shape"], options["dtype"], options["offset"]),
                      (1.0, 1.0, 1.0))
    if suffix in (".raw", ".bin", ".vol"):
        raise CirrovexError(f"{path}: a raw file needs shape= (and dtype=, spacing=)")
    raise CirrovexError(f"{path}: not a volume file this client reads (.nii, .nii.gz, .npy, "
                        ".dcm or a DICOM folder, .tif/.tiff or a folder of them, raw with "
                        "shape=)")


def load(path: PathLike, *, spacing: Optional[Sequence[float]] = None,
         shape: Optional[Sequence[int]] = None, dtype: Any = None, offset: int = 0,
         series: Optional[str] = None) -> Volume:
    """A volume in the renderer's index order with its voxel spacing, read
    by the reader its path names:

    - NIfTI-1/2 .nii, .nii.gz (needs nibabel);
    - a DICOM series: a folder, or one .dcm file of it (needs pydicom;
      series= picks one of several in the folder);
    - a TIFF stack: .tif/.tiff, or a folder of single-image TIFFs in name
      order (needs tifffile);
    - .npy, taken as it is;
    - raw values: any other file with shape= (first index first), dtype=
      (default uint8; "<u2" for little-endian 16-bit) and offset= (header
      bytes to skip).

    spacing= replaces the file's. Values are as stored in real units (NIfTI's
    non-finite values read as 0, then its scaling applied; DICOM's rescale
    applied); to_bytes() maps them. The result unpacks as (data, spacing);
    its spacing_source says where the spacing came from, and a volume
    whose file gives none warns once that 1, 1, 1 is used."""
    path = pathlib.Path(path)
    if not path.exists():
        raise CirrovexError(f"cannot read {path}: no such file or folder")
    options = {"shape": shape, "dtype": dtype, "offset": offset, "series": series}
    volume = _read(path, _suffix(path), options)
    if volume.data.ndim != 3 or volume.data.dtype.kind not in "biuf":
        raise CirrovexError(f"{path}: not a 3-D array of numbers "
                            f"({volume.data.dtype}, shape {volume.data.shape})")
    if spacing is not None:
        given = check_spacing(spacing)
        return Volume(volume.data, given, "argument", volume.orientation)
    if volume.spacing_source == "default" and str(path) not in _warned:
        _warned.add(str(path))
        warnings.warn(f"{path} gives no voxel spacing: 1, 1, 1 is used, which shows the volume "
                      "out of proportion unless its voxels are cubes; give spacing=(z, y, x)",
                      SpacingWarning, stacklevel=2)
    return volume


class SpacingWarning(UserWarning):
    """A volume read without a voxel spacing."""


def check_spacing(spacing: Sequence[float]) -> Tuple[float, float, float]:
    try:
        values = tuple(float(v) for v in spacing)
    except (TypeError, ValueError):
        values = ()
    if len(values) != 3 or not all(np.isfinite(v) and v > 0 for v in values):
        raise ArgumentError(f"spacing is three positive numbers (first index first), "
                            f"got {spacing!r}")
    return values  # type: ignore[return-value]
