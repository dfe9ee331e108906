"""What the extended tests share: the indices of the extended functions, a scene volume, and
cirrovex-frame's picture of a state for comparison with GetFrame[]."""
import numpy as np
from frame_tool import frame_picture, scene

from .raw_peer import build_dir

(RENDER_PARAMETERS, VOXEL_SPACING, VIEW, RESET_VIEW, WINDOW_SIZE, GET_FRAME, GET_STATE, RENDER_MODE,
 JITTER) = range(7, 16)


VOLUME = scene(grade=12, slab=90)


def f32(x):
    """`x` as the program holds it: rounded to a float, then written in full."""
    return repr(float(np.float32(x)))


def csv(values):
    return ",".join(f32(v) for v in values)


def frame_of(tmp_path, size, *args):
    """cirrovex-frame's RGBA picture of VOLUME at `size` (w, h) with the options `args`."""
    return frame_picture(build_dir(), tmp_path, VOLUME, size, *args)


def state(program):
    """GetState[] as a dict."""
    return {rule.args[0]: rule.args[1] for rule in program.ask(GET_STATE)}
