"""What a volume received through the link costs the real `cirrovex` (CPU
backend) in memory: a Python peer opens the window with an 8^3 volume, then
sends a 512^3 volume (the synthetic one of bench/render/volumes.py) and the
same volume again, and reads the program's resident set from /proc:

  base      resident after the 8^3 volume's first frame (libraries, window,
            OpenGL): what the program holds for no volume to speak of
  volume    peak (VmHWM) and steady resident set (VmRSS) once the 512^3
            volume's first frame is on screen and has settled: the link's
            buffer, the array and the tables the frame built
  again     the same after the volume is sent a second time: while it
            arrives the old one and its tables are still kept (a bad volume
            leaves the old one in place)

beside the program's processor time from the end of sending to the frame.
Figures are in MB and in times the volume's bytes, above the base.

    .venv/bin/python bench/link/volume_memory.py [--repeat N] [--side N]
(PYTHONPATH=client, DISPLAY set; CIRROVEX_BUILD names the build directory.)
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "render"))
import cirrovex  # noqa: E402
from first_frame import WINDOW_SIZE, processor_seconds, send_volume  # noqa: E402
from window_watch import DamageWatch  # noqa: E402
from volumes import synthetic  # noqa: E402

SETTLE = 1.0  # seconds after the first frame before reading the resident set


def status(pid):
    """(VmHWM, VmRSS) of the process, in bytes."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                out[key] = int(value.split()[0]) * 1024
    return out["VmHWM"], out["VmRSS"]


def shown(cv, watch, vol):
    """Sends the volume and waits for its first frame and a moment more: the
    program's processor seconds from the end of sending to the frame."""
    sent, _, cpu = send_volume(cv, vol)
    watch.first_after(sent)
    used = processor_seconds(cv.process.pid) - cpu
    time.sleep(SETTLE)
    return used


def program(watch, vol):
    """One program started afresh: {step: (peak, resident, processor s)}."""
    build = os.environ.get("CIRROVEX_BUILD", "build")
    with cirrovex.launch(program=os.path.join(build, "cirrovex"), backend="cpu",
                         functions="specification") as cv:
        pid = cv.process.pid
        shown(cv, watch, np.zeros((8, 8, 8), np.uint8) + 128)
        base = status(pid)[1]
        steps = {"base": (base, base, 0.0)}
        for step in ("volume", "again"):
            used = shown(cv, watch, vol)
            steps[step] = (*status(pid), used)
    return steps


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="programs started afresh")
    parser.add_argument("--side", type=int, default=512, help="the volume's side")
    args = parser.parse_args()
    vol = synthetic(args.side)
    watch = DamageWatch(created=(WINDOW_SIZE, WINDOW_SIZE))
    try:
        runs = [program(watch, vol) for _ in range(args.repeat)]
    finally:
        watch.close()
    mb, n = 1e6, vol.nbytes
    print(f"{args.side}^3 ({n / mb:.0f} MB) through the link, median of {args.repeat} programs")
    print(f"{'step':<8} {'peak MB':>8} {'above base':>11} {'resident MB':>12} {'above base':>11} "
          f"{'processor ms':>13}")
    base = statistics.median(r["base"][1] for r in runs)
    for step in ("base", "volume", "again"):
        peak, resident, used = (statistics.median(r[step][i] for r in runs) for i in range(3))
        print(f"{step:<8} {peak / mb:8.0f} {(peak - base) / n:10.2f}x {resident / mb:12.0f} "
              f"{(resident - base) / n:10.2f}x {used * 1000:13.0f}")


if __name__ == "__main__":
    main()
