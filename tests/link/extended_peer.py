"""What the extended tests share: the indices of the extended functions, a scene volume, and
cirrovex-frame's picture of a state for comparison with GetFrame[]."""
import subprocess

import numpy as np
from PIL import Image

from .raw_peer import build_dir

(RENDER_PARAMETERS, VOXEL_SPACING, VIEW, RESET_VIEW, WINDOW_SIZE, GET_FRAME, GET_STATE, RENDER_MODE,
 JITTER) = range(7, 16)


def scene():
    """An asymmetric scene with sharp edges, so that turns, moves, spacing and clipping
    all show: a graded ball, a bright bar off centre and a dim slab."""
    z, y, x = np.mgrid[:24, :28, :32].astype(float)
    r2 = (x - 14) ** 2 + (y - 15) ** 2 + (z - 12) ** 2
    vol = np.where(r2 < 81, 60 + 12 * np.sqrt(r2), 0)
    vol[3:7, 20:24, 4:28] = 255
    vol[18:21, :, :6] = 90
    return np.clip(vol, 0, 255).astype(np.uint8)


VOLUME = scene()


def f32(x):
    """`x` as the program holds it: rounded to a float, then written in full."""
    return repr(float(np.float32(x)))


def csv(values):
    return ",".join(f32(v) for v in values)


def frame_of(tmp_path, size, *args):
    """cirrovex-frame's RGBA picture of VOLUME at `size` (w, h) with the options `args`."""
    vol = tmp_path / "volume.npy"
    if not vol.exists():
        np.save(vol, VOLUME)
    out = tmp_path / f"frame-{len(list(tmp_path.glob('frame-*')))}.png"
    r = subprocess.run([str(build_dir() / "cirrovex-frame"), "--volume", str(vol), "--backend",
                        "cpu", "--size", f"{size[0]}x{size[1]}", "--alpha", *map(str, args),
                        "--out", str(out)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return np.asarray(Image.open(out).convert("RGBA"))


def state(program):
    """GetState[] as a dict."""
    return {rule.args[0]: rule.args[1] for rule in program.ask(GET_STATE)}
