"""Raw volumes: values one after another, first index slowest, no header."""
from __future__ import annotations

import pathlib
from typing import Any, Sequence

import numpy as np

from .errors import ArgumentError, CirrovexError


def read_raw(path: pathlib.Path, shape: Sequence[int], dtype: Any = None,
             offset: int = 0) -> np.ndarray:
    """The file's values as an array of `shape` (C order) and `dtype`
    (default bytes) after `offset` bytes; the file must hold exactly that."""
    try:
        kind = np.dtype("u1" if dtype is None else dtype)
        dims = tuple(int(n) for n in shape)
    except (TypeError, ValueError) as e:
        raise ArgumentError(f"raw file {path}: {e}") from None
    if kind.kind not in "biuf" or kind.hasobject:
        raise ArgumentError(f"raw file {path}: dtype must be numbers, not {kind}")
    if len(dims) != 3 or min(dims) < 1 or offset < 0:
        raise ArgumentError(f"raw file {path}: shape is three positive sizes and offset at "
                            f"least 0, got shape={tuple(shape)}, offset={offset}")
    expected = offset + int(np.prod(dims)) * kind.itemsize
    size = path.stat().st_size
    if size != expected:
        raise CirrovexError(f"raw file {path}: {size} bytes, but shape {dims} of {kind} after "
                            f"{offset} bytes needs {expected}")
    return np.fromfile(path, dtype=kind, offset=offset).reshape(dims)
