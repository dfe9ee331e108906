"""One call from a volume to a session showing it."""
from __future__ import annotations

import os
from typing import Any, Optional, Sequence, Union

import numpy as np

from .data import PathLike, load, to_bytes, value_window
from .presets import preset
from .session import Cirrovex, launch


def show(volume: Union[PathLike, np.ndarray], spacing: Optional[Sequence[float]] = None,
         tf: Union[str, Any, None] = None, window: Optional[Sequence[float]] = None, *,
         headless: Optional[bool] = None, **options: Any) -> Cirrovex:
    """Opens a session showing `volume` and returns it.

    volume: an array in the renderer's index order (first index along z)
        of any numeric type, or a file for load().
    spacing: voxel size per index, first index first (default: the file's,
        else the renderer's 1, 1, 1).
    tf: a preset's name (see PRESETS), an n x 4 array, or None for
        "grey-ramp".
    window: the values (lo, hi) mapped to bytes 0 and 255 (default: the
        data's whole range).
    headless: True renders without a window; the default opens a window
        when there is an X display and renders without one otherwise.
    options: more arguments for launch() (backend, timeout, ...).
    """
    if isinstance(volume, (str, os.PathLike)):
        volume, spacing = load(volume, spacing=spacing)
    window = value_window(volume) if window is None else window
    data = to_bytes(volume, window)
    table = preset(tf or "grey-ramp", window) if tf is None or isinstance(tf, str) else tf
    if headless is None:
        headless = not os.environ.get("DISPLAY")
    session = launch(window=not headless, **options)
    try:
        if spacing is not None:
            session.set_voxel_spacing(spacing)
        session.submit_transfer_function(table)
        session.submit_byte_volume(data)
    except BaseException:
        session.close()
        raise
    return session
