"""Writes the seeds of handler_call_fuzzer into tests/fuzz/corpus/handler_call, in the fuzzer's
own decoding (handler_call_fuzzer.cpp): calls of the extended program's functions by index,
each with its arguments as tagged bytes. Run it to regenerate them."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "handler_call"

# Indices in the extended table.
VOLUME, TRANSFER, BOX, VIEW_MATRIX, MOTION, BACKGROUND, DEVICE = range(7)
PARAMETERS, SPACING, VIEW, RESET, WINDOW, FRAME, STATE, MODE, JITTER = range(7, 16)
ORDER = 16
ORIENTATION = 17


def call(index, *args):
    return bytes([index + 1, len(args)]) + b"".join(args)


def integer(v):
    return bytes([0, v])


def real(v):  # (b - 64) / 32: -2 .. 5.97 in steps of 1 / 32
    return bytes([1, int(round(v * 32)) + 64])


def string(s, symbol=False):
    return bytes([3 if symbol else 2, len(s)]) + s.encode()


def lst(*items):
    return bytes([4, len(items)]) + b"".join(items)


def volume(n, start=10, stride=37):
    return bytes([5, 2, n - 1, n - 1, n - 1, start, stride])


table = lst(lst(real(0), real(0), real(0), real(0)), lst(real(1), real(0.5), real(0.25), real(1)))
seeds = {
    "frame": call(VOLUME, volume(8)) + call(TRANSFER, table) + call(FRAME),
    "modes": call(VOLUME, volume(6, 200, 1)) + call(MODE, string("Shaded")) + call(FRAME)
    + call(MODE, string("MaximumIntensity")) + call(JITTER, string("True", True)) + call(FRAME),
    "view": call(VOLUME, volume(5)) + call(WINDOW, lst(integer(17), integer(9)))
    + call(VIEW, lst(*[real(v) for v in (0.5, 1, -1, 0, 0, -1.5)])) + call(FRAME) + call(STATE),
    "scene": call(BOX, lst(lst(real(-0.5), real(0.5)), lst(real(-1), real(1)), lst(real(0), real(1))))
    + call(BACKGROUND, real(0.5), real(0.25), real(1)) + call(PARAMETERS,
    lst(real(0.5), real(1), real(0), real(1))) + call(SPACING, lst(real(1), real(2), real(0.5)))
    + call(MOTION, lst(*[real(v) for v in (0.1, 0, 0, 5, 0, 0)])) + call(RESET) + call(DEVICE),
    # An orientation with voxel sizes, one whose columns are not independent, the state that
    # reports it, a new volume that forgets it, and {} that clears it.
    "orientation": call(VOLUME, volume(4)) + call(ORIENTATION, lst(
        lst(real(0), real(0), real(2)), lst(real(1.5), real(0), real(0)),
        lst(real(0), real(-1), real(0)))) + call(STATE)
    + call(ORIENTATION, lst(*[lst(real(1), real(1), real(0))] * 3)) + call(VOLUME, volume(3))
    + call(STATE) + call(ORIENTATION, lst()),
    "order": call(VOLUME, volume(6, 200, 1)) + call(ORDER, string("FrontToBack")) + call(FRAME)
    + call(ORDER, string("BackToFront")) + call(FRAME),
}
OUT.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (OUT / name).write_bytes(data)
print(f"{len(seeds)} seeds in {OUT}")
