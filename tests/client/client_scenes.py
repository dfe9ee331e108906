"""The scenes that tests of the real program set up through the client, and
cirrovex-frame's picture of each, to compare what the program shows with."""
import numpy as np

from frame_tool import frame_picture


def test_volume(shape=(40, 48, 32), seed=0):
    """An off-centre ball and a slab of another value, so that turns and
    clips show."""
    z, y, x = np.indices(shape)
    vol = np.random.default_rng(seed).integers(0, 40, shape)
    vol[(z - shape[0] * 0.6) ** 2 + (y - shape[1] * 0.4) ** 2 + (x - shape[2] * 0.5) ** 2 < 100] = 230
    vol[:, :, : shape[2] // 4] = 140
    return vol.astype(np.uint8)


test_volume.__test__ = False

TRANSFER = np.array([[0, 0, 0, 0], [0.1, 0.2, 0.9, 0.05], [1, 0.6, 0.1, 0.6], [1, 1, 1, 1]],
                    np.float32)


def f32(values):
    return np.asarray(values, np.float32)


def numbers(values):
    # Each float32 exactly, so that the frame program reads the same floats.
    return ",".join(repr(float(v)) for v in f32(values).ravel())


class Scene:
    """What the program's render state should be, and cirrovex-frame's
    picture of it. Unset parts (None) are left to the programs' defaults."""

    def __init__(self, build_dir, tmp_path):
        self.build_dir, self.tmp = build_dir, tmp_path
        self.volume = self.tf = self.clip = None
        self.background = self.parameters = self.spacing = self.size = None
        self.rotation = f32([0, 0, 0])
        self.translation = f32([0, 0, -4])

    def view(self, rotation, translation):
        self.rotation, self.translation = f32(rotation), f32(translation)

    def motion(self, mv):
        # Steps are taken in double precision from the float32 values sent.
        mv = f32(mv).astype(np.float64)
        self.translation = f32(self.translation.astype(np.float64) + mv[:3] / 5.0)
        self.rotation = f32(self.rotation.astype(np.float64) + 5.0 * mv[3:])

    def picture(self):
        options = ["--rotation", numbers(self.rotation), "--translation", numbers(self.translation)]
        if self.background is not None:
            options += ["--background", numbers(self.background)]
        if self.clip is not None:
            options += ["--clip", numbers(self.clip)]
        if self.parameters is not None:
            for option, value in zip(("--density", "--brightness", "--offset", "--scale"),
                                     f32(self.parameters)):
                options += [option, repr(float(value))]
        if self.spacing is not None:
            options += ["--spacing", numbers(self.spacing)]
        size = (512, 512) if self.size is None else tuple(self.size)
        return frame_picture(self.build_dir, self.tmp, self.volume, size, *options,
                             table=self.tf)[..., :3]


def differences(shot, expected):
    """Pixels that differ, and by how much at most."""
    gap = np.abs(shot.astype(int) - expected.astype(int))
    return int(np.any(gap, axis=-1).sum()), int(gap.max())
