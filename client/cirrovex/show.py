"""One call from a volume to a session showing it."""
from __future__ import annotations

import os
from typing import Any, Optional, Sequence, Union

import numpy as np

from .data import PathLike, load, to_bytes, value_window
from .orientation import upright, view_rotation
from .presets import Preset, preset, PRESETS
from .session import Cirrovex, launch


def show(volume: Union[PathLike, np.ndarray], spacing: Optional[Sequence[float]] = None,
         tf: Union[str, Any, None] = None, window: Optional[Sequence[float]] = None, *,
         view: Optional[str] = "anterior", rotation: Optional[Sequence[float]] = None,
         translation: Optional[Sequence[float]] = None,
         background: Sequence[float] = (0.0, 0.0, 0.0), density: Optional[float] = None,
         brightness: Optional[float] = None, mode: Optional[str] = None,
         jitter: Optional[bool] = None, orientation: Optional[np.ndarray] = None,
         headless: Optional[bool] = None, **options: Any) -> Cirrovex:
    """Opens a session showing `volume` and returns it.

    volume: an array in the renderer's index order (first index along z)
        of any numeric type, or a file for load().
    spacing: voxel size per index, first index first (default: the file's,
        else the renderer's 1, 1, 1).
    tf: a preset's name (see PRESETS), an n x 4 array, or None for
        "grey-ramp". A preset brings its density, brightness and mode too.
    window: the values (lo, hi) mapped to bytes 0 and 255 (default: the
        data's whole range).
    view: a named view (cirrovex.orientation.VIEWS): that side of the
        patient faces the viewer, head up. A volume stored mirrored is
        sent with its last index reversed so that the picture is not a
        mirror image. None, or a `rotation` (degrees about x, y, z), turns
        the volume's axes as stored instead.
    translation: the volume's centre from the eye (default (0, 0, -3):
        a head fills most of the picture).
    background, density, brightness, mode, jitter: the render state; those
        not given come from the preset (else stay the renderer's).
    orientation: for an array, the patient's directions of its x, y, z
        axes (see cirrovex.orientation); a file brings its own. Sent after
        the volume, it puts the patient's sides at the window's edges.
    headless: True renders without a window; the default opens a window
        when there is an X display and renders without one otherwise.
    options: more arguments for launch() (backend, timeout, ...).
    """
    if isinstance(volume, (str, os.PathLike)):
        loaded = load(volume, spacing=spacing)
        volume, spacing = loaded
        orientation = loaded.orientation if orientation is None else orientation
    window = value_window(volume) if window is None else window
    data = to_bytes(volume, window)
    tf = "grey-ramp" if tf is None else tf
    look: Optional[Preset] = None
    if isinstance(tf, str):
        table = preset(tf, window)
        look = PRESETS[tf]
    else:
        table = tf
    # `sides`: what the window's side letters follow, the orientation of the
    # volume as sent; `named`: what named views follow (right-handed).
    sides = None if orientation is None else np.asarray(orientation, np.float64)
    if rotation is None and view is not None:
        data, named, _ = upright(data, sides)
        rotation = view_rotation(view, named)
        sides = None if sides is None else named
    elif sides is not None and np.linalg.det(sides) <= 0:
        named = None  # sent as stored, a mirror: no rotation shows a side
    else:
        named = sides
    if look is not None:
        density = look.density if density is None else density
        brightness = look.brightness if brightness is None else brightness
        mode = look.mode if mode is None else mode
    if headless is None:
        headless = not os.environ.get("DISPLAY")
    session = launch(window=not headless, **options)
    session.orientation = named
    try:
        # All before the volume, whose call opens the window: its first
        # frame is already the right one.
        if spacing is not None:
            session.set_voxel_spacing(spacing)
        session.submit_transfer_function(table)
        session.submit_background(*background)
        if density is not None or brightness is not None:
            session.set_render_parameters(density=density, brightness=brightness)
        if mode is not None:
            session.set_render_mode(mode)
        if jitter is not None:
            session.set_jitter(jitter)
        session.set_view(rotation=(0.0, 0.0, 0.0) if rotation is None else rotation,
                         translation=(0.0, 0.0, -3.0) if translation is None else translation)
        session.submit_byte_volume(np.ascontiguousarray(data))
        # After the volume, which makes the program forget the last one's. A
        # program older than this client shows no letters.
        if sides is not None and "SubmitOrientation" in session.definitions:
            session.set_orientation(sides)
            session.orientation = named
    except BaseException:
        session.close()
        raise
    return session
