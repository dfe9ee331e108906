"""From a volume's arrival to its first frame on screen, through the link: a
Python peer drives the real `cirrovex` (CPU backend) under an X server and
watches the window with the X Damage extension, which reports each drawing
into it (the viewer draws nothing there but its frames: the window has no
background to paint, and a frame's buffer swap is one update).

For each .npy volume given, in each of --repeat programs started afresh:
  first     the volume is the first: the reply to SubmitByteVolume comes
            before the window opens, so the first frame also pays for the
            window and OpenGL set-up
  replace   the same volume sent again into the open window, and a
            CUDADeviceProperties[] call sent at the reply: the viewer answers
            it only after the frame the volume asked for, a check on the
            Damage figure that needs no X extension

Times run from the moment the last byte of the call has been handed to the
socket (the program has then all but finished reading it) to the reply, and
to the first update of the window; beside them the processor time the
program used over the same span (all its threads), which holds steadier than
wall-clock time while other work shares the machine.

    .venv/bin/python bench/render/first_frame.py [--repeat N] VOLUME.npy ...
(PYTHONPATH=client, DISPLAY set; CIRROVEX_BUILD names the build directory.)
"""
import argparse
import os
import statistics
import time

import numpy as np

import cirrovex
from window_watch import DamageWatch

WINDOW_SIZE = 512  # the viewer's start-up window: tells it from other windows


def processor_seconds(pid):
    """User and system time of all the process's threads so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def send_volume(cv, vol):
    """(sent, replied, the program's processor seconds when sent): the times
    monotonic."""
    # The client's reads leave a short timeout on the socket, under which a
    # large send to a program that is busy for a moment would fail.
    cv.sock.settimeout(None)
    cv.send_call("SubmitByteVolume", vol)
    sent = time.monotonic()
    cpu = processor_seconds(cv.process.pid)
    cv.read_reply()
    return sent, time.monotonic(), cpu


def peak_resident(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def trial(cv, watch, vol):
    """One program: the volume as the first, then once more into the open
    window. Seconds from the end of sending: [(reply, frame, processor time
    to the frame)] for the first, [(reply, frame, next answer, processor time
    to the answer)] for the second."""
    pid = cv.process.pid
    sent, replied, cpu = send_volume(cv, vol)
    frame = watch.first_after(sent)
    first = (replied - sent, frame - sent, processor_seconds(pid) - cpu)
    sent, replied, cpu = send_volume(cv, vol)
    cv.send_call("CUDADeviceProperties")
    cv.read_reply()
    answered = time.monotonic()
    return first, (replied - sent, watch.first_after(sent) - sent, answered - sent,
                   processor_seconds(pid) - cpu)


def measure(path, repeat):
    """(volume, first-volume trials, replacing trials, largest peak resident set)."""
    vol = np.load(path)
    watch = DamageWatch(created=(WINDOW_SIZE, WINDOW_SIZE))
    build = os.environ.get("CIRROVEX_BUILD", "build")
    firsts, replaces, peak = [], [], 0
    try:
        for _ in range(repeat):
            # Without the extended switch the viewer draws after every call
            # (not once per burst), which the CUDADeviceProperties check needs.
            with cirrovex.launch(program=os.path.join(build, "cirrovex"), backend="cpu",
                                 functions="plain") as cv:
                first, replace = trial(cv, watch, vol)
                peak = max(peak, peak_resident(cv.process.pid))
            firsts.append(first)
            replaces.append(replace)
    finally:
        watch.close()
    return vol, firsts, replaces, peak


def spread(values):
    """Median and range, in milliseconds."""
    ms = sorted(v * 1000 for v in values)
    return f"{statistics.median(ms):5.0f} ({ms[0]:.0f}-{ms[-1]:.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("volumes", nargs="+", help=".npy of uint8 [z, y, x]")
    parser.add_argument("--repeat", type=int, default=3, help="programs started per volume")
    args = parser.parse_args()
    print(f"Milliseconds from the end of sending, median (range) of {args.repeat} programs")
    print(f"{'volume':<24} {'call':<8} {'to reply':>16} {'to frame':>16} {'to next answer':>16} "
          f"{'processor':>16}")
    for path in args.volumes:
        vol, firsts, replaces, peak = measure(path, args.repeat)
        name = f"{os.path.basename(path)[:-4]} {'x'.join(map(str, vol.shape))}"
        columns = list(zip(*firsts))
        columns.insert(2, None)  # no next call after the first volume
        print(f"{name:<24} {'first':<8} " +
              " ".join(f"{spread(c) if c else '':>16}" for c in columns))
        print(f"{'':<24} {'replace':<8} " + " ".join(f"{spread(c):>16}" for c in zip(*replaces)))
        print(f"{'':<24} peak resident set of cirrovex {peak / 1e6:.0f} MB, "
              f"{peak / vol.nbytes:.2f}x the volume", flush=True)


if __name__ == "__main__":
    main()
