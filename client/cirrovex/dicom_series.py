"""A DICOM series from a folder: one image per file, stacked along the slice
normal, in real units (the rescale slope and intercept applied)."""
from __future__ import annotations

import pathlib
from typing import Any, List, Optional, Tuple

import numpy as np

from .errors import CirrovexError

# Positions and directions in DICOM are written with a few decimals: what
# differs by less than this (in mm, or as a direction cosine) is the same.
_TOLERANCE = 1e-3
# Slices further apart than this many typical steps leave a gap.
_GAP = 1.5


class DicomSeries:
    """The stacked series: values indexed [slice, row, column], the spacing
    in that order (mm), and the direction of each index in the patient's
    RAS+ frame (as NIfTI's affine gives it): row i of `direction` is the
    unit step of index i."""

    def __init__(self, data: np.ndarray, spacing: Tuple[float, float, float],
                 direction: np.ndarray) -> None:
        self.data, self.spacing, self.direction = data, spacing, direction


def _pydicom() -> Any:
    try:
        import pydicom  # optional: only DICOM series need it
    except ImportError:
        raise CirrovexError("reading DICOM needs pydicom: pip install 'cirrovex[dicom]'") from None
    return pydicom


def _read_headers(files: List[pathlib.Path]) -> List[Any]:
    pydicom = _pydicom()
    images = []
    for f in files:
        try:
            ds = pydicom.dcmread(str(f), stop_before_pixels=True)
        except (pydicom.errors.InvalidDicomError, OSError, ValueError, EOFError):
            continue  # not DICOM: notes, thumbnails, a DICOMDIR's neighbours
        if "Rows" in ds and "ImagePositionPatient" in ds:
            images.append((f, ds))
    return images


def _one_value(images: List[Any], what: str, key: Any) -> Any:
    values = {}
    for f, ds in images:
        values.setdefault(key(ds), f)
    if len(values) > 1:
        shown = "; ".join(f"{v} (e.g. {f.name})" for v, f in list(values.items())[:4])
        raise CirrovexError(f"mixed DICOM series: the files differ in {what}: {shown}")
    return next(iter(values))


def _rounded(values: Any) -> Tuple[float, ...]:
    return tuple(round(float(v) / _TOLERANCE) * _TOLERANCE + 0.0 for v in values)


def _sorted_by_position(images: List[Any], normal: np.ndarray, folder: pathlib.Path) -> Any:
    where = np.array([float(np.dot(normal, [float(v) for v in ds.ImagePositionPatient]))
                      for _, ds in images])
    order = np.argsort(where, kind="stable")
    where = where[order]
    images = [images[i] for i in order]
    if len(images) == 1:
        return images, where, 0.0
    steps = np.diff(where)
    same = np.flatnonzero(steps < _TOLERANCE)
    if same.size:
        a, b = images[same[0]][0].name, images[same[0] + 1][0].name
        raise CirrovexError(f"mixed DICOM series in {folder}: {a} and {b} are at the same "
                            f"position ({where[same[0]]:.3f} mm along the slice normal)")
    step = float(np.median(steps))
    gaps = np.flatnonzero(steps > _GAP * step)
    if gaps.size:
        i = gaps[0]
        missing = int(round(steps[i] / step)) - 1
        raise CirrovexError(f"incomplete DICOM series in {folder}: about {missing} slice(s) "
                            f"missing between {where[i]:.3f} and {where[i + 1]:.3f} mm "
                            f"({images[i][0].name}, {images[i + 1][0].name})")
    if np.ptp(steps) > max(_TOLERANCE * 10, 0.01 * step):
        raise CirrovexError(f"DICOM series in {folder}: slices are not evenly spaced "
                            f"(steps from {steps.min():.3f} to {steps.max():.3f} mm)")
    return images, where, float(where[-1] - where[0]) / (len(images) - 1)


def read_series(path: pathlib.Path, series: Optional[str] = None) -> DicomSeries:
    """The series in folder `path` (or the series of the file `path` in its
    folder). A folder of several series needs `series=` (a SeriesInstanceUID)."""
    folder = path if path.is_dir() else path.parent
    files = sorted(p for p in folder.iterdir() if p.is_file())
    images = _read_headers(files)
    if not images:
        raise CirrovexError(f"{folder}: no DICOM images (files with a position and pixels)")
    if path.is_file():
        mine = [ds for f, ds in images if f == path]
        if not mine:
            raise CirrovexError(f"{path}: not a DICOM image")
        series = str(mine[0].get("SeriesInstanceUID", ""))
    if series is not None:
        images = [(f, ds) for f, ds in images if str(ds.get("SeriesInstanceUID", "")) == series]
        if not images:
            raise CirrovexError(f"{folder}: no image of series {series}")
    uids = {str(ds.get("SeriesInstanceUID", "")) for _, ds in images}
    if len(uids) > 1:
        raise CirrovexError(f"mixed DICOM series in {folder}: {len(uids)} series "
                            f"({', '.join(sorted(uids))}); choose one with series=UID")
    rows, columns = _one_value(images, "image size (rows, columns)",
                               lambda ds: (int(ds.Rows), int(ds.Columns)))
    cosines = _one_value(images, "orientation",
                         lambda ds: _rounded(ds.get("ImageOrientationPatient", (1, 0, 0, 0, 1, 0))))
    pixel = _one_value(images, "pixel spacing",
                       lambda ds: _rounded(ds.get("PixelSpacing", (1, 1))))
    along_row, along_column = np.array(cosines[:3]), np.array(cosines[3:])
    normal = np.cross(along_row, along_column)
    if not np.isclose(np.linalg.norm(normal), 1, atol=1e-2):
        raise CirrovexError(f"{folder}: ImageOrientationPatient {cosines} is not two "
                            "perpendicular unit vectors")
    images, _, step = _sorted_by_position(images, normal, folder)
    if step == 0.0:  # one slice: its thickness is the best guess there is
        step = float(images[0][1].get("SpacingBetweenSlices", images[0][1].get("SliceThickness",
                                                                                 1.0)) or 1.0)
    data = _pixels(images, rows, columns)
    # DICOM's patient frame is LPS+; NIfTI's (and so ours) RAS+.
    lps_to_ras = np.array([-1.0, -1.0, 1.0])
    direction = np.stack([normal, along_column, along_row]) * lps_to_ras
    return DicomSeries(data, (step, float(pixel[0]), float(pixel[1])), direction)


def _pixels(images: List[Any], rows: int, columns: int) -> np.ndarray:
    pydicom = _pydicom()
    slopes = [float(ds.get("RescaleSlope", 1) or 1) for _, ds in images]
    intercepts = [float(ds.get("RescaleIntercept", 0) or 0) for _, ds in images]
    whole = all(s == 1 and i == int(i) for s, i in zip(slopes, intercepts))
    out = None
    for n, (f, _) in enumerate(images):
        try:
            stored = pydicom.dcmread(str(f)).pixel_array
        except Exception as e:  # pydicom raises many kinds for undecodable pixels
            raise CirrovexError(f"cannot read the pixels of {f}: {e}") from None
        if stored.shape != (rows, columns):
            raise CirrovexError(f"{f}: pixels {stored.shape}, not one grey image of "
                                f"{rows} x {columns}")
        if out is None:
            out = np.empty((len(images), rows, columns), np.int32 if whole else np.float32)
        out[n] = stored * slopes[n] + intercepts[n] if not whole else stored.astype(
            np.int32) + int(intercepts[n])
    assert out is not None
    if whole and out.size and np.iinfo(np.int16).min <= out.min() and out.max() <= np.iinfo(
            np.int16).max:
        out = out.astype(np.int16)
    return out
