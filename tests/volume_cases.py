"""Volume files and the bytes every reader must make of them: cirrovex-view
and cirrovex-frame (the tools' tests) and the Python client's show() and
`python -m cirrovex view` (the client's tests) run the same table.

The rule: 8-bit unsigned data the file does not scale as it is; booleans
false 0 and true 255; any other data (scaled bytes included: they are
values in the file's units) over its finite range, or through a window
given in those units. NIfTI's non-finite floats read as 0."""
import nibabel
import numpy as np

U8 = [10, 20, 30, 40, 50, 60]


def npy(values, dtype):
    def write(path):
        np.save(path, np.asarray(values, dtype).reshape(1, 1, -1))
    return write, ".npy"


def nifti(values, dtype, slope=None, inter=None):
    def write(path):
        # NIfTI's first index is the renderer's last: (n, 1, 1) is [0, 0, :].
        image = nibabel.Nifti1Image(np.asarray(values, dtype).reshape(-1, 1, 1), np.eye(4))
        image.header.set_data_dtype(dtype)
        if slope is not None:
            image.header["scl_slope"], image.header["scl_inter"] = slope, inter
        nibabel.save(image, path)
    return write, ".nii.gz"


# (name, (writer, suffix), window or None, expected bytes)
CASES = [
    ("u8-as-is", npy([0, 7, 128, 255], np.uint8), None, [0, 7, 128, 255]),
    ("u8-window", npy([0, 128, 129, 255], np.uint8), (128, 129), [0, 0, 255, 255]),
    ("bool-mask", npy([False, True, True, False], bool), None, [0, 255, 255, 0]),
    ("bool-empty", npy([False] * 4, bool), None, [0, 0, 0, 0]),
    ("i16-range", npy([-1000, 0, 1000, 3000], np.int16), None, [0, 64, 128, 255]),
    ("i16-window", npy([-2000, 0, 1, 3000], np.int16), (-1000, 1000), [0, 128, 128, 255]),
    ("f32-non-finite", npy([2, 4, np.nan, 3, np.inf, -np.inf], np.float32), None,
     [0, 255, 0, 128, 255, 0]),
    ("nifti-u8", nifti(U8, np.uint8), None, U8),
    ("nifti-u8-identity", nifti(U8, np.uint8, 1, 0), None, U8),
    ("nifti-u8-scaled", nifti(U8, np.uint8, 2, -5), None, [0, 51, 102, 153, 204, 255]),
    ("nifti-u8-flipped", nifti(U8, np.uint8, -1, 255), None, [255, 204, 153, 102, 51, 0]),
    ("nifti-u8-scaled-window", nifti(U8, np.uint8, 2, -5), (15, 55), [0, 128, 255, 255, 255, 255]),
    ("nifti-hu-window", nifti([0, 250, 500, 1000], np.int16, 2, -1000), (-1000, 1000),
     [0, 64, 128, 255]),
    ("nifti-f32-non-finite", nifti([0.5, np.nan, 1.5, -np.inf, 2.5, 1.0], np.float32), None,
     [51, 0, 153, 0, 255, 102]),
]

IDS = [case[0] for case in CASES]


def write_case(case, directory):
    """The case's file in `directory`."""
    name, (write, suffix), _, _ = case
    path = directory / (name + suffix)
    write(path)
    return path
