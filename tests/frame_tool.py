"""cirrovex-frame's picture of a volume, for tests that hold another route's
frames or a reference picture against it, and a small scene to show."""
import subprocess

import numpy as np
from PIL import Image


def scene(grade, slab):
    """An asymmetric scene with sharp edges, indexed z, y, x, so that turns,
    moves, spacing, clipping and the modes all show: a ball whose values rise
    by `grade` a voxel from 60 at its centre, a bright bar off centre and a
    slab of the value `slab`."""
    z, y, x = np.mgrid[:24, :28, :32].astype(float)
    r2 = (x - 14) ** 2 + (y - 15) ** 2 + (z - 12) ** 2
    vol = np.where(r2 < 81, 60 + grade * np.sqrt(r2), 0)
    vol[3:7, 20:24, 4:28] = 255
    vol[18:21, :, :6] = slab
    return np.clip(vol, 0, 255).astype(np.uint8)


def frame_picture(build_dir, tmp_path, volume, size, *options, table=None):
    """cirrovex-frame's RGBA picture (h, w, 4) of `volume` at `size` (w, h) on
    the CPU backend, with the transfer function `table` when one is given and
    the further `options`. Files go to `tmp_path`; each call its own picture."""
    np.save(tmp_path / "volume.npy", volume)
    args = ["--volume", tmp_path / "volume.npy"]
    if table is not None:
        np.save(tmp_path / "table.npy", table)
        args += ["--tf", tmp_path / "table.npy"]
    out = tmp_path / f"frame-{len(list(tmp_path.glob('frame-*')))}.png"
    r = subprocess.run([str(build_dir / "cirrovex-frame"), *map(str, args), "--backend", "cpu",
                        "--size", f"{size[0]}x{size[1]}", "--alpha", *map(str, options),
                        "--out", str(out)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return np.asarray(Image.open(out).convert("RGBA"))
