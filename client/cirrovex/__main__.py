"""python -m cirrovex view PATH: the viewer on a volume file or folder."""
from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

from .data import load
from .errors import CirrovexError
from .orientation import VIEWS
from .presets import PRESETS
from .show import show

# cirrovex-frame's names of the compositing modes.
_MODES = {"composite": "Composite", "mip": "MaximumIntensity", "shaded": "Shaded"}


def _numbers(count: int):
    def parse(text: str) -> List[float]:
        try:
            values = [float(v) for v in text.split(",")]
        except ValueError:
            values = []
        if len(values) != count:
            raise argparse.ArgumentTypeError(f"expected {count} numbers separated by commas, "
                                             f"got {text!r}")
        return values
    return parse


def _integers(count: int):
    def parse(text: str) -> List[int]:
        values = _numbers(count)(text)
        if not all(v == int(v) for v in values):
            raise argparse.ArgumentTypeError(f"expected {count} whole numbers, got {text!r}")
        return [int(v) for v in values]
    return parse


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m cirrovex",
                                     description="Cirrovex, the volume renderer, from Python.")
    commands = parser.add_subparsers(dest="command", required=True)
    view = commands.add_parser(
        "view", help="open the viewer on a volume file",
        description="Opens the viewer on a volume of any numeric type: NIfTI (.nii, .nii.gz), "
        "a DICOM series (a folder or one of its files), a TIFF stack (.tif, .tiff or a folder "
        "of them), .npy, or raw values with --shape. Drag to turn, r resets the view, Escape "
        "closes the window.")
    view.add_argument("file", help="the volume file or folder (NIfTI needs nibabel, DICOM "
                      "pydicom, TIFF tifffile)")
    view.add_argument("--shape", type=_integers(3), metavar="N0,N1,N2",
                      help="read FILE as raw values of this shape, first index first")
    view.add_argument("--dtype", default="uint8",
                      help="the raw values' type, e.g. uint8, '<i2', '>f4' (default: uint8)")
    view.add_argument("--window", type=_numbers(2), metavar="LO,HI",
                      help="the values shown from dark to bright (default: the data's range)")
    view.add_argument("--preset", choices=list(PRESETS), default="grey-ramp",
                      help="the look: transfer function, density, brightness and mode "
                      "(default: grey-ramp)")
    view.add_argument("--spacing", type=_numbers(3), metavar="S0,S1,S2",
                      help="voxel size along the first, second and last index "
                      "(default: the file's, else 1,1,1)")
    turn = view.add_mutually_exclusive_group()
    turn.add_argument("--view", choices=list(VIEWS), default="anterior",
                      help="the side of the patient that faces the viewer, head up, from the "
                      "file's orientation (else the volume's x, y, z are taken as right, "
                      "anterior, superior) (default: anterior)")
    turn.add_argument("--rotation", type=_numbers(3), metavar="RX,RY,RZ",
                      help="turn the volume's axes as stored by these degrees instead")
    view.add_argument("--translation", type=_numbers(3), metavar="TX,TY,TZ",
                      help="the volume's centre from the eye (default 0,0,-4)")
    view.add_argument("--background", type=_numbers(3), metavar="R,G,B",
                      default=[0.0, 0.0, 0.0], help="background colour (default black)")
    view.add_argument("--density", type=float, help="the preset's density instead")
    view.add_argument("--brightness", type=float, help="the preset's brightness instead")
    view.add_argument("--mode", choices=list(_MODES),
                      help="compositing instead of the preset's: the blend of transfer "
                      "entries, the largest sample, or the blend lit by a light at the eye")
    view.add_argument("--jitter", action="store_true",
                      help="start each ray a fraction of a step nearer the eye")
    view.add_argument("--png", metavar="PATH",
                      help="render one picture without a window into PATH instead")
    return parser


_NUMBER_OPTIONS = ("--window", "--spacing", "--rotation", "--translation", "--background",
                   "--density", "--brightness")


def _joined(argv: List[str]) -> List[str]:
    """`--window -1000,2000` as `--window=-1000,2000`: argparse would take a
    value that starts with a minus sign for an option."""
    out: List[str] = []
    for arg in argv:
        if out and out[-1] in _NUMBER_OPTIONS and arg.startswith("-"):
            out[-1] += "=" + arg
        else:
            out.append(arg)
    return out


def main(argv: Optional[List[str]] = None) -> int:
    opts = _parser().parse_args(_joined(sys.argv[1:] if argv is None else argv))
    headless = opts.png is not None
    if not headless and not os.environ.get("DISPLAY"):
        print("cirrovex view: no X display (DISPLAY is not set) for the window; "
              "--png PATH renders a picture without one", file=sys.stderr)
        return 1
    try:
        source, spacing = opts.file, opts.spacing
        if opts.shape is not None:
            source, spacing = load(opts.file, shape=opts.shape, dtype=opts.dtype,
                                   spacing=opts.spacing)
        session = show(source, spacing=spacing, tf=opts.preset, window=opts.window,
                       view=opts.view, rotation=opts.rotation, translation=opts.translation,
                       background=opts.background, density=opts.density,
                       brightness=opts.brightness,
                       mode=_MODES[opts.mode] if opts.mode else None,
                       jitter=True if opts.jitter else None, headless=headless)
    except (CirrovexError, OSError) as e:
        print(f"cirrovex view: {e}", file=sys.stderr)
        return 1
    with session:
        if headless:
            session.save_png(opts.png)
            return 0
        # The window is the user's now: the link ends and the program stays
        # until Escape closes it.
        session.detach()
        try:
            return session.wait()
        except KeyboardInterrupt:
            return 130


if __name__ == "__main__":
    sys.exit(main())
