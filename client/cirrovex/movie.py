"""Movies of a session's frames: MP4, GIF or anything else imageio writes
(the [movie] extra); without it, numbered PNGs and the ffmpeg command line
that joins them."""
from __future__ import annotations

import os
import pathlib
import shlex
import sys
from typing import Any, Callable, Optional, Union

import numpy as np

from . import png, progress
from .errors import ArgumentError, CirrovexError

PathLike = Union[str, "os.PathLike[str]"]

# The rotation angle each axis turns: as the mouse turns the view.
AXES = {"vertical": 1, "horizontal": 0, "x": 0, "y": 1, "z": 2}


def _even(frame: np.ndarray) -> np.ndarray:
    """H.264 in the usual yuv420p needs an even width and height: a last
    row or column repeated where one is odd."""
    h, w = frame.shape[:2]
    return np.pad(frame, ((0, h % 2), (0, w % 2), (0, 0)), mode="edge")


class MovieWriter:
    """Writes frames (h x w x 3 or 4 bytes) one by one into `path`."""

    def __init__(self, path: PathLike, fps: float = 30, total: Optional[int] = None,
                 quiet: bool = False) -> None:
        if not fps > 0:
            raise ArgumentError(f"fps must be positive, got {fps!r}")
        self.path = pathlib.Path(path)
        self.fps = float(fps)
        self.count = 0
        self.frames_dir: Optional[pathlib.Path] = None
        self._writer = self._open()
        self._bar = None if quiet else progress.bar(total, self.path.name)

    def _open(self) -> Any:
        suffix = self.path.suffix.lower()
        try:
            import imageio.v2 as imageio
            if suffix == ".gif":
                # Pillow's GIF writer: the frame time in milliseconds, looping.
                return imageio.get_writer(self.path, mode="I", duration=1000.0 / self.fps,
                                          loop=0)
            import imageio_ffmpeg  # noqa: F401  (the movie formats' plugin)
            return imageio.get_writer(self.path, fps=self.fps, macro_block_size=1,
                                      quality=8, pixelformat="yuv420p")
        except ImportError:
            pass
        self.frames_dir = self.path.with_name(self.path.stem + "-frames")
        try:
            self.frames_dir.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            raise CirrovexError(f"cannot make {self.frames_dir}: {e}") from None
        for old in self.frames_dir.glob("frame-*.png"):
            old.unlink()  # a shorter movie must not end with an older one's frames
        return None

    def add(self, frame: np.ndarray) -> None:
        picture = np.ascontiguousarray(np.asarray(frame)[..., :3])
        if self._writer is None:
            png.save(self.frames_dir / f"frame-{self.count:05d}.png", picture)
        elif self.path.suffix.lower() == ".gif":
            self._writer.append_data(picture)
        else:
            self._writer.append_data(_even(picture))
        self.count += 1
        if self._bar is not None:
            self._bar.update(1)

    def command(self) -> str:
        """The ffmpeg command line that joins the PNGs into the movie."""
        assert self.frames_dir is not None
        pattern = self.frames_dir / "frame-%05d.png"
        if self.path.suffix.lower() == ".gif":
            codec = ["-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0"]
        else:
            codec = ["-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p"]
        return shlex.join(["ffmpeg", "-framerate", f"{self.fps:g}", "-i", str(pattern), *codec,
                           str(self.path)])

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
            self._bar = None
        if self._writer is not None:
            self._writer.close()
            self._writer = None
        elif self.frames_dir is not None:
            print(f"imageio (pip install 'cirrovex[movie]') is not installed: {self.count} "
                  f"frames are in {self.frames_dir}; join them with\n  {self.command()}",
                  file=sys.stderr)

    def __enter__(self) -> "MovieWriter":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class Recording:
    """What session.record() gives: capture() adds the current frame."""

    def __init__(self, writer: MovieWriter, frame: Callable[[], np.ndarray]) -> None:
        self.writer, self._frame = writer, frame

    @property
    def count(self) -> int:
        return self.writer.count

    def capture(self) -> np.ndarray:
        picture = self._frame()
        self.writer.add(picture)
        return picture

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.writer.close()


def orbit_angles(frames: int, axis: str, start: Any) -> Any:
    """The rotations of an orbit: `frames` steps of a full turn about
    `axis`, from the rotation `start`."""
    if axis not in AXES:
        raise ArgumentError(f"axis is one of {', '.join(AXES)}, not {axis!r}")
    if isinstance(frames, bool) or not isinstance(frames, int) or frames < 1:
        raise ArgumentError(f"frames must be a positive whole number, got {frames!r}")
    for i in range(frames):
        rotation = [float(v) for v in start]
        rotation[AXES[axis]] = (rotation[AXES[axis]] + 360.0 * i / frames) % 360.0
        yield rotation
