"""Our CPU backend on cirrovex-frame's scenes: the time of a frame through
frame_bench (cirrovex-frame's options and set-up, with processor time), the
peak memory of cirrovex-frame itself."""
import os
import re
from dataclasses import dataclass

import numpy as np

import peak
import volumes


@dataclass
class Timed:
    ms: float  # median wall-clock time per frame
    cpu_ms: float  # median processor time per frame, all threads
    samples: int  # per frame, skipped ones included


class Refused(Exception):
    """The program would not take the options (its one line of error)."""


def write_inputs(folder):
    """The ramp as a transfer-function file; its path."""
    path = os.path.join(folder, "ramp.npy")
    np.save(path, volumes.ramp_table())
    return path


def _options(volume, tf, size, threads, options):
    cmd = ["--volume", volume, "--threads", str(threads), "--size", f"{size[0]}x{size[1]}",
           "--backend", "cpu", *options]
    return cmd + (["--tf", tf] if tf else [])


def _run(cmd):
    r = peak.run(cmd)
    if r.code != 0:
        raise Refused(r.error_line(cmd))
    return r


def timed(build, volume, frames, tf=None, size=(512, 512), threads=2, options=()):
    """`frames` frames of `volume` (a file cirrovex-frame reads)."""
    cmd = [os.path.join(build, "frame_bench"), *_options(volume, tf, size, threads, options),
           "--frames", str(frames)]
    out = _run(cmd).out
    m = re.search(r"median ([\d.]+) ms per frame, processor ([\d.]+) ms", out)
    samples = re.search(r"(\d+) samples per frame", out)
    if not m or not samples:
        raise RuntimeError(f"unexpected output of {' '.join(cmd)}:\n{out}")
    return Timed(float(m[1]), float(m[2]), int(samples[1]))


def frame_ms(build, volume, frames, tf=None, size=(512, 512), threads=2, options=()):
    """Median milliseconds per frame as `cirrovex-frame --frames` prints it."""
    cmd = [os.path.join(build, "cirrovex-frame"), *_options(volume, tf, size, threads, options),
           "--frames", str(frames)]
    out = _run(cmd).out
    m = re.search(r"median ([\d.]+) ms per frame", out)
    if not m:
        raise RuntimeError(f"unexpected output of {' '.join(cmd)}:\n{out}")
    return float(m[1])


def peak_bytes(build, volume, tf=None, size=(512, 512), threads=2):
    """cirrovex-frame's peak resident set over reading, uploading and
    rendering one frame of `volume`."""
    cmd = [os.path.join(build, "cirrovex-frame"), *_options(volume, tf, size, threads, ())]
    return _run(cmd).peak_bytes
