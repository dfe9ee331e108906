"""The extended functions as methods of a session, and its pictures.

The program installs these with launch()'s default functions="extended"
(and always without a window); each method raises CirrovexError when the
program did not install its function.
"""
from __future__ import annotations

import os
from typing import Any, Callable, Dict, Optional, Sequence, Union

import numpy as np

from . import movie, png
from .errors import CirrovexError
from .orientation import from_affine, view_rotation
from .replies import Aborted

_PARAMETERS = ("Density", "Brightness", "TransferOffset", "TransferScale")


class ExtendedCalls:
    """Mixed into Cirrovex, which provides call()."""

    call: Callable[..., Any]
    # The patient (RAS+) directions of the sent volume's x, y, z axes, right-
    # handed (see cirrovex.orientation); show() sets it from the file. None:
    # the volume's axes are taken as right, anterior, superior.
    orientation: Optional[np.ndarray] = None

    def state(self) -> Dict[str, Any]:
        """The program's state as a dict, keys in the program's order:
        "Density", "Brightness", "TransferOffset", "TransferScale" (floats);
        "ViewRotation" (degrees), "ViewTranslation", "VoxelSpacing" (3 floats
        each); "VolumeDimensions" (3 ints, first index first; [] before a
        volume); "Background" (3 floats); "WindowSize" ([w, h]);
        "LinearFiltering" (bool); "RenderMode" (str); "Jitter" (bool);
        "CompositingOrder" (str); "Orientation" (the 3 x 3 matrix the side
        letters follow, made orthonormal; [] when there is none)."""
        state = self.call("GetState")
        if state is Aborted:
            raise CirrovexError("GetState: an abort met the call, so there is no state to read")
        return state

    def _current(self, given: Dict[str, Optional[Any]]) -> Dict[str, Any]:
        """`given` with the values left out (None) read from the program."""
        if any(v is None for v in given.values()):
            state = self.state()
            given = {k: state[k] if v is None else v for k, v in given.items()}
        return given

    def set_render_parameters(self, density: Optional[float] = None,
                              brightness: Optional[float] = None, offset: Optional[float] = None,
                              scale: Optional[float] = None) -> Any:
        """Sets the kernel's parameters that are given and keeps the others:
        density (factor on the transfer function's alpha), brightness
        (factor on the colour), offset and scale (a sample v looks up the
        transfer function at (v - offset) * scale)."""
        values = self._current(dict(zip(_PARAMETERS, (density, brightness, offset, scale))))
        return self.call("SubmitRenderParameters", [values[k] for k in _PARAMETERS])

    def set_voxel_spacing(self, spacing: Sequence[float]) -> Any:
        """The size of a voxel along the volume's first, second and last index
        (z, y, x), in any one unit; the box takes the volume's true
        proportions. A clipping box set before is replaced."""
        return self.call("SubmitVoxelSpacing", spacing)

    def set_view(self, rotation: Optional[Sequence[float]] = None,
                 translation: Optional[Sequence[float]] = None) -> Any:
        """Sets the view's rotation (degrees about x, y and z) and translation
        (the volume's centre from the eye; (0, 0, -4) at start) absolutely;
        what is not given stays."""
        values = self._current({"ViewRotation": rotation, "ViewTranslation": translation})
        return self.call("SubmitView", [*values["ViewRotation"], *values["ViewTranslation"]])

    def set_named_view(self, name: str, translation: Optional[Sequence[float]] = None) -> Any:
        """Turns the volume so that the side `name` of the patient
        ("anterior", "posterior", "left", "right", "superior", "inferior")
        faces the viewer with the head up, from `orientation`."""
        return self.set_view(view_rotation(name, self.orientation), translation)

    def reset_view(self) -> Any:
        """Rotation (0, 0, 0) and translation (0, 0, -4), as at start."""
        return self.call("ResetView")

    def set_window_size(self, width: int, height: int) -> Any:
        """The window's size, or without a window the size of the frames;
        512 x 512 at start."""
        return self.call("SubmitWindowSize", width, height)

    def set_render_mode(self, mode: str) -> Any:
        """"Composite" (at start), "MaximumIntensity" or "Shaded"."""
        return self.call("SubmitRenderMode", mode)

    def set_jitter(self, on: bool) -> Any:
        """Starts each ray at a small offset of its own, against banding."""
        return self.call("SubmitJitter", on)

    def set_compositing_order(self, order: str) -> Any:
        """"FrontToBack" (at start: each ray stops once what lies beyond
        cannot change its pixel by a level; frames within one level of the
        other order's) or "BackToFront" (the plain program's walk)."""
        return self.call("SubmitCompositingOrder", order)

    def set_orientation(self, orientation: Optional[np.ndarray]) -> Any:
        """Where the volume's axes lie in the patient, for the side letters at
        the window's edges (R, L, A, P, S, I; the key o hides them): a 3 x 3
        matrix whose columns are the RAS+ directions of the volume's x, y and
        z axes (its last, second and first index), as a NIfTI affine's 3 x 3
        part gives them; None removes the letters. The program forgets it
        with every new volume, so send it after the volume (show() does).
        Named views (set_named_view) follow it too when it is right-handed."""
        reply = self.call("SubmitOrientation", orientation)
        if orientation is None:
            self.orientation = None
        else:
            axes = from_affine(orientation)
            self.orientation = axes if np.linalg.det(axes) > 0 else None
        return reply

    def frame(self) -> np.ndarray:
        """The picture the window shows or would show: an (h, w, 4) array of
        bytes, top row first, channels red, green, blue, alpha."""
        picture = self.call("GetFrame")
        if picture is Aborted:
            raise CirrovexError("GetFrame: an abort met the call, so there is no frame")
        return picture

    def save_png(self, path: Union[str, os.PathLike], alpha: bool = False) -> np.ndarray:
        """Writes the current frame as a PNG and returns it. Without `alpha`
        the PNG is RGB, as the window shows it: the kernel's alpha is a blend
        of the transfer function's alphas, not coverage, and would make
        ordinary viewers show the picture half transparent."""
        picture = self.frame()
        png.save(path, picture if alpha else picture[..., :3])
        return picture

    def orbit(self, path: Union[str, os.PathLike], frames: int = 120, axis: str = "vertical",
              fps: float = 30) -> int:
        """Writes a movie of one full turn in `frames` steps about `axis`
        ("vertical" turns left to right, "horizontal" top over bottom, or
        "x", "y", "z"), starting from the current view, which is restored
        after. MP4, GIF or any format imageio writes (pip install
        'cirrovex[movie]'); without imageio, numbered PNGs beside `path`
        and the ffmpeg command that joins them. Returns the frame count."""
        start = self.state()["ViewRotation"]
        turns = list(movie.orbit_angles(frames, axis, start))
        with movie.MovieWriter(path, fps, total=frames) as writer:
            try:
                for rotation in turns:
                    self.set_view(rotation=rotation)
                    writer.add(self.frame())
            finally:
                self.set_view(rotation=start)
        return writer.count

    def record(self, path: Union[str, os.PathLike], fps: float = 30) -> "movie.Recording":
        """A movie of the frames a script's own loop captures:

            with cv.record("turn.mp4") as film:
                for angle in range(0, 360, 3):
                    cv.set_view(rotation=(0, angle, 0))
                    film.capture()

        Formats as for orbit()."""
        return movie.Recording(movie.MovieWriter(path, fps), self.frame)

    def _repr_png_(self) -> Optional[bytes]:
        """The current frame for Jupyter; None when there is none to get."""
        try:
            return png.encode(self.frame()[..., :3])
        except (CirrovexError, OSError, ValueError):
            return None
