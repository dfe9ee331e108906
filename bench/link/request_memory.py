"""Whether the real `cirrovex` gives memory back after one large request: a
headless program (CPU backend) renders 64 x 64 frames, then one large frame
(GetFrame[] at SIDE x SIDE) and 64 x 64 frames again; then a frame with a
transfer function of ENTRIES entries, and a 2-entry one again. The resident
set (VmRSS, from /proc) is read at each step:

  base      after the first 64 x 64 frames
  frame     right after the large frame
  after     64 x 64 frames again
  table     right after a frame with the long transfer function
  after     a 2-entry transfer function and a frame again

Several programs (builds) may be named: they are run in turn, ROUNDS times,
so that each sees the same machine, and the median of each step is printed.

    .venv/bin/python bench/link/request_memory.py [--side N] [--entries N]
        [--rounds N] [PROGRAM ...]
(PYTHONPATH=client; PROGRAM defaults to $CIRROVEX_BUILD/cirrovex.)
"""
import argparse
import os
import statistics

import numpy as np

import cirrovex

STEPS = ("base", "frame", "after frame", "table", "after table")


def resident(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def processor():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown processor"


def one_program(path, side, entries):
    """{step: resident bytes} for one program started afresh."""
    out = {}
    with cirrovex.launch(program=path, backend="cpu", window=False) as cv:
        pid = cv.process.pid

        def small_frames():
            cv.set_window_size(64, 64)
            cv.frame()
            cv.frame()

        small_frames()
        out["base"] = resident(pid)
        cv.set_window_size(side, side)
        cv.frame()
        out["frame"] = resident(pid)
        small_frames()
        out["after frame"] = resident(pid)
        table = np.random.default_rng(1).random((entries, 4))
        cv.submit_transfer_function(table)
        del table
        cv.frame()
        out["table"] = resident(pid)
        cv.submit_transfer_function([[0, 0, 0, 0], [1, 1, 1, 1]])
        small_frames()
        out["after table"] = resident(pid)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--side", type=int, default=4096, help="the large frame's side")
    parser.add_argument("--entries", type=int, default=10**7, help="the long table's entries")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each program")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    programs = args.programs or [os.path.join(os.environ.get("CIRROVEX_BUILD", "build"),
                                              "cirrovex")]
    runs = {p: [] for p in programs}
    for _ in range(args.rounds):
        for p in programs:  # in turn, so that each sees the same moments of the machine
            runs[p].append(one_program(p, args.side, args.entries))
    print(f"{processor()}; frame {args.side} x {args.side}, table of {args.entries} entries; "
          f"resident MB, median of {args.rounds}")
    print(f"{'program':<40} " + " ".join(f"{s:>12}" for s in STEPS))
    for p in programs:
        row = [statistics.median(r[s] for r in runs[p]) / 1e6 for s in STEPS]
        print(f"{p[-40:]:<40} " + " ".join(f"{v:12.0f}" for v in row))


if __name__ == "__main__":
    main()
