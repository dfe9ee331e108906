"""Dragging the view in a real window: the plain program (a whole frame for every motion
event) against the extended one (reduced frames while the view moves, the full frame once
it stops), alternating in one run. A Python peer drives the real `cirrovex` (CPU backend)
under an X server; xdotool drags the left button across the window for a few seconds at
about 100 motion events a second, and the X Damage extension reports each drawing into the
window (a frame's buffer swap arrives as a few rectangles close together: updates less than
4 ms apart count as one frame).

Per size and volume, each a median over --repeat runs:
  fps       frames drawn per second while dragging (first event to last)
  gap       the longest time between two drawn frames while dragging (from the first event)
  settle    from the last event (the button's release) to the last frame drawn, which for
            the extended program is the full frame
  first     from sending a volume into the open window to its first frame

Then the headless program: one GetFrame[] of 8192 x 8192 with the head MRI, an abort
message 1 s after the call, and the time from the abort to the Abort[] reply.

    source scripts/xvfb.sh; start_own_xvfb 90 2048x1200x24
    PYTHONPATH=client CIRROVEX_BUILD=build .venv/bin/python bench/view/drag.py [--repeat N]
        [--before OTHER_BUILD/cirrovex]
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

import cirrovex

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "render"))
from volumes import mri, synthetic  # noqa: E402
from window_watch import DamageWatch, load_average, processor  # noqa: E402

def window_of(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                              "Cirrovex"], capture_output=True, text=True).stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowmove", ids[0], "0", "0"], check=True)
            return ids[0]
        time.sleep(0.1)
    raise RuntimeError("no window")


def drag(window, w, h, seconds):
    """Drags from the window's middle in a slow circle; (time of the first event, of the last)."""
    cx, cy = w // 2, h // 2
    steps = int(seconds * 100)
    command = ["xdotool", "mousemove", "--window", window, str(cx), str(cy), "mousedown", "1"]
    for i in range(1, steps + 1):
        a = 2 * np.pi * i / 200
        command += ["mousemove", "--window", window, str(int(cx + 80 * np.sin(a))),
                    str(int(cy + 80 * (1 - np.cos(a)))), "sleep", "0.01"]
    command += ["mouseup", "1"]
    start = time.monotonic()
    subprocess.run(command, check=True)
    return start, time.monotonic()


def run(variant, size, vol, seconds, program=None):
    """One program: {fps, gap, settle, first}."""
    w, h = size
    cv = cirrovex.launch(program, backend="cpu", functions=variant, timeout=600)
    window = None
    try:
        cv.submit_byte_volume(vol)
        window = window_of(cv.process.pid)
        # The window system's resize, which both programs follow.
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(w), str(h)], check=True)
        watch = DamageWatch(window=window)
        try:
            # On a loaded machine a frame can take longer than a short quiet spell.
            watch.quiet(3.0)
            sent = time.monotonic()
            cv.submit_byte_volume(vol)
            first = watch.frames(sent)
            while not first and time.monotonic() - sent < 60:
                time.sleep(0.01)
                first = watch.frames(sent)
            watch.quiet(3.0)
            start, last = drag(window, w, h, seconds)
            watch.quiet(3.0)
            during = watch.frames(start, last)
            after = watch.frames(last)
            times = [start] + during
            gap = max(b - a for a, b in zip(times, times[1:])) if len(times) > 1 else last - start
            return {"fps": len(during) / (last - start), "gap": gap * 1000,
                    "settle": ((after[-1] if after else last) - last) * 1000,
                    "first": (first[0] - sent) * 1000 if first else float("nan")}
        finally:
            watch.close()
    finally:
        if window:
            subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True)
        cv.close()


def abort_time(vol):
    """Milliseconds from an abort to the Abort[] reply of an 8192 x 8192 GetFrame[]."""
    cv = cirrovex.launch(backend="cpu", window=False, timeout=600)
    try:
        cv.submit_byte_volume(vol)
        cv.set_window_size(8192, 8192)
        cv.send_call("GetFrame")
        time.sleep(1.0)
        t = time.monotonic()
        cv.abort()
        try:
            cv.read_reply()
        except cirrovex.Aborted:
            pass
        return (time.monotonic() - t) * 1000
    finally:
        cv.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--before", metavar="PROGRAM",
                        help="another build's cirrovex, run extended as a third program "
                             "(\"extended, before\") alternating with the two others")
    args = parser.parse_args()
    programs = {"plain": ("plain", None), "extended": ("extended", None)}
    if args.before:
        programs = {"plain": ("plain", None), "extended, before": ("extended", args.before),
                    "extended": ("extended", None)}
    volumes = {"head MRI": mri(), "256^3 synthetic": synthetic(256)}
    print(f"processor: {processor()}; CPU backend; load average {load_average()}")
    print("| size | volume | program | frames/s dragging | longest gap ms | last event to "
          "last frame ms | volume to first frame ms |")
    print("|---|---|---|---|---|---|---|")
    for size in ((512, 512), (1920, 1080)):
        for name, vol in volumes.items():
            results = {label: [] for label in programs}
            for _ in range(args.repeat):
                for label, (variant, program) in programs.items():  # alternating, one run
                    results[label].append(run(variant, size, vol, args.seconds, program))
            for variant, rs in results.items():
                med = {k: statistics.median(r[k] for r in rs) for k in rs[0]}
                print(f"| {size[0]} x {size[1]} | {name} | {variant} | {med['fps']:.1f} | "
                      f"{med['gap']:.0f} | {med['settle']:.0f} | {med['first']:.0f} |",
                      flush=True)
    times = [abort_time(volumes["head MRI"]) for _ in range(max(3, args.repeat))]
    print(f"\nabort of an 8192 x 8192 GetFrame[] (head MRI, headless) answered in "
          f"{statistics.median(times):.0f} ms (median; each: "
          f"{', '.join(f'{t:.0f}' for t in times)})")
    print(f"load average at the end: {load_average()}")


if __name__ == "__main__":
    main()
