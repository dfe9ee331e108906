"""A burst of calls into the open window: 100 SubmitVolumeMotion calls sent at once, each a
small turn, timed from the first byte sent to the last answer, in the plain program (one
call per idle pass, a frame after each) and in the extended one (every call already on the
link answered before one frame), in the same run, each in programs started afresh.

    .venv/bin/python bench/link/burst.py [--calls N] [--repeat N] [--size WxH] [VOLUME.npy]
(PYTHONPATH=client, DISPLAY set; CIRROVEX_BUILD names the build directory.) The volume
defaults to Debian's head MRI (mricron-data), else a synthetic 160^3 ball.
"""
import argparse
import os
import pathlib
import statistics
import time

import numpy as np

import cirrovex

MRI = pathlib.Path("/usr/share/mricron/templates/ch2.nii.gz")


def volume(path):
    if path:
        return np.load(path)
    if MRI.exists():
        return cirrovex.to_bytes(cirrovex.load(MRI).data)  # 8-bit already: as it is
    z, y, x = np.mgrid[:160, :160, :160]
    r = np.sqrt((x - 80.0) ** 2 + (y - 80.0) ** 2 + (z - 80.0) ** 2)
    return np.clip(255 - 3 * r, 0, 255).astype(np.uint8)


def one_burst(vol, functions, calls, size):
    build = pathlib.Path(os.environ.get("CIRROVEX_BUILD", "build"))
    with cirrovex.launch(program=str(build / "cirrovex"), backend="cpu",
                         functions=functions, args=["-geometry", size]) as cv:
        cv.submit_byte_volume(vol)  # the window opens
        cv.cuda_device_properties()  # answered from the window's idle pass
        time.sleep(1.0)              # the first frame is drawn
        start = time.perf_counter()
        for i in range(calls):
            cv.send_call("SubmitVolumeMotion", [0.0, 0.0, 0.0, 0.0, 0.2, 0.0])
        for _ in range(calls):
            cv.read_reply()
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("volume", nargs="?")
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--size", default="512x512")
    opts = parser.parse_args()
    vol = volume(opts.volume)
    times = {"plain": [], "extended": []}
    for _ in range(opts.repeat):  # interleaved, so that both meet the same load
        for functions in times:
            times[functions].append(one_burst(vol, functions, opts.calls, opts.size))
    print(f"{opts.calls} pipelined motion calls into a {opts.size} window, volume "
          f"{'x'.join(map(str, vol.shape))}, median of {opts.repeat} programs:")
    median = {k: statistics.median(v) for k, v in times.items()}
    for k, v in times.items():
        print(f"  {k:14s} {1000 * median[k]:8.1f} ms  ({1000 * median[k] / opts.calls:.2f} ms a "
              f"call; range {1000 * min(v):.1f} to {1000 * max(v):.1f} ms)")
    print(f"  plain / extended: {median['plain'] / median['extended']:.1f}x")


if __name__ == "__main__":
    main()
