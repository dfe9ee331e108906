"""TIFF stacks: a multi-page TIFF (ImageJ, OME or plain) or a folder of
single-image TIFFs taken in name order, with the spacing the metadata gives."""
from __future__ import annotations

import pathlib
import re
import xml.etree.ElementTree as ElementTree
from typing import Any, List, Optional, Tuple

import numpy as np

from .errors import CirrovexError

Spacing = Optional[Tuple[Tuple[float, float, float], str]]

# Lengths in micrometres, so that axes given in different units agree.
_MICRONS = {"pm": 1e-6, "nm": 1e-3, "µm": 1.0, "um": 1.0, "micron": 1.0, "\\u00B5m": 1.0,
            "mm": 1e3, "cm": 1e4, "m": 1e6}


def _tifffile() -> Any:
    try:
        import tifffile  # optional: only TIFF files need it
    except ImportError:
        raise CirrovexError("reading TIFF needs tifffile: pip install 'cirrovex[tiff]'") from None
    return tifffile


def _per_pixel(tag: Any) -> Optional[float]:
    """The pixel size from a resolution tag (pixels per unit)."""
    if tag is None:
        return None
    num, den = tag.value if isinstance(tag.value, tuple) else (tag.value, 1)
    return float(den) / float(num) if num and den else None


def _imagej_spacing(tif: Any) -> Spacing:
    meta = tif.imagej_metadata or {}
    page = tif.pages[0]
    x = _per_pixel(page.tags.get("XResolution"))
    y = _per_pixel(page.tags.get("YResolution"))
    z = meta.get("spacing")
    if not (x and y and z) or (x, y) == (1.0, 1.0) and "unit" not in meta:
        return None
    return (float(z), y, x), "imagej metadata"


def _ome_spacing(tif: Any) -> Spacing:
    try:
        root = ElementTree.fromstring(tif.ome_metadata)
    except ElementTree.ParseError:
        return None
    pixels = next((e for e in root.iter() if e.tag.endswith("}Pixels")), None)
    if pixels is None:
        return None
    sizes = []
    for axis in "ZYX":
        size = pixels.get(f"PhysicalSize{axis}")
        unit = pixels.get(f"PhysicalSize{axis}Unit", "µm")
        if size is None or unit not in _MICRONS:
            return None
        sizes.append(float(size) * _MICRONS[unit])
    return (sizes[0], sizes[1], sizes[2]), "ome metadata"


def _spacing(tif: Any) -> Spacing:
    if tif.is_ome:
        return _ome_spacing(tif)
    if tif.is_imagej:
        return _imagej_spacing(tif)
    return None


def _grey_stack(data: np.ndarray, axes: str, where: pathlib.Path) -> np.ndarray:
    keep = [i for i, n in enumerate(data.shape) if n != 1 or axes[i] in "YX"]
    data = data.reshape([data.shape[i] for i in keep])
    axes = "".join(axes[i] for i in keep)
    if data.ndim != 3 or not axes.endswith("YX"):
        raise CirrovexError(f"{where}: not a stack of grey images (axes {axes}, shape "
                            f"{data.shape}); a volume has one axis besides the image's")
    return data


def _natural(path: pathlib.Path) -> List[Any]:
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", path.name)]


def read_stack(path: pathlib.Path) -> Tuple[np.ndarray, Spacing]:
    """The stack indexed [image, row, column] and its spacing with its
    source, or None where the file has none."""
    tifffile = _tifffile()
    try:
        if path.is_dir():
            files = sorted((p for p in path.iterdir() if p.suffix.lower() in (".tif", ".tiff")),
                           key=_natural)
            if not files:
                raise CirrovexError(f"{path}: no .tif or .tiff files")
            images = [tifffile.imread(str(f)) for f in files]
            shapes = {im.shape for im in images}
            if len(shapes) > 1:
                raise CirrovexError(f"{path}: the images differ in size: {sorted(shapes)}")
            if any(im.ndim != 2 for im in images):
                raise CirrovexError(f"{path}: each file must hold one grey image, not "
                                    f"{images[0].shape}")
            with tifffile.TiffFile(str(files[0])) as tif:
                spacing = _spacing(tif)
            return np.stack(images), spacing
        with tifffile.TiffFile(str(path)) as tif:
            series = tif.series[0]
            data = _grey_stack(series.asarray(), series.axes, path)
            return data, _spacing(tif)
    except (OSError, ValueError, tifffile.TiffFileError) as e:
        raise CirrovexError(f"cannot read {path}: {e}") from None
