"""Synthetic patients for the looks, the named views and the gallery: volumes
made in the patient's space (RAS+, millimetres) and stored in a NIfTI file
with a chosen voxel-to-patient matrix, so that the views meet a storage
order other than the patient's."""
import numpy as np

import nibabel


def patient_grid(shape, affine):
    """The RAS position of every voxel of an array indexed (i, j, k)."""
    i, j, k = np.meshgrid(*(np.arange(n, dtype=np.float64) for n in shape), indexing="ij")
    a = np.asarray(affine, np.float64)
    return tuple(a[r, 0] * i + a[r, 1] * j + a[r, 2] * k + a[r, 3] for r in range(3))


def save_nifti(path, values, affine):
    """`values` indexed (i, j, k) with both sform and qform set to `affine`."""
    image = nibabel.Nifti1Image(values, affine)
    image.header.set_sform(affine, code=1)
    image.header.set_qform(affine, code=1)
    nibabel.save(image, str(path))
    return path


# Values of the marked head: each marker brighter than the head, so that a
# maximum-intensity picture shows each where it lies, whatever is in front.
HEAD, LEFT_EAR, CROWN, NOSE = 60, 110, 160, 220


def marked_head(shape, affine):
    """A ball of a head with a nose on its anterior side, a crown on top
    and an ear on its left, each a ball of its own value."""
    x, y, z = patient_grid(shape, affine)
    vol = np.zeros(shape, np.uint8)
    for (cx, cy, cz), r, value in [((0, 0, 0), 36, HEAD), ((-42, 0, 0), 9, LEFT_EAR),
                                   ((0, 0, 42), 9, CROWN), ((0, 42, 0), 9, NOSE)]:
        vol[(x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 < r * r] = value
    return vol


def _ellipsoid(x, y, z, centre, axes):
    return (((x - centre[0]) / axes[0]) ** 2 + ((y - centre[1]) / axes[1]) ** 2 +
            ((z - centre[2]) / axes[2]) ** 2)


def ct_head(shape=(120, 128, 124), voxel=1.7):
    """A CT-like head and neck in Hounsfield units, indexed (i, j, k) along
    the patient's left, anterior and superior (LAS, the radiological
    storage), and its affine: skin and fat over a skull of two tables,
    brain and ventricles inside, orbits with eyes, a nose with its cavity,
    a jaw, a neck with spine, airway and contrast-filled carotids, and the
    tops of the lungs."""
    affine = np.diag([-voxel, voxel, voxel, 1.0])
    affine[:3, 3] = [(shape[0] - 1) / 2 * voxel, -(shape[1] - 1) / 2 * voxel,
                     -(shape[2] - 1) / 2 * voxel + 5]
    x, y, z = patient_grid(shape, affine)
    hu = np.full(shape, -1000.0)
    # The neck and the top of the chest.
    neck = ((x / 46) ** 2 + ((y + 5) / 42) ** 2 < 1) & (z < -20)
    chest = ((x / 92) ** 2 + (y / 62) ** 2 < 1) & (z < -85)
    body = neck | chest
    hu[body] = -100
    inner = (((x / 42) ** 2 + ((y + 5) / 38) ** 2 < 1) & (z < -20)) | (
        ((x / 86) ** 2 + (y / 56) ** 2 < 1) & (z < -85))
    hu[inner] = 40
    for side in (-1, 1):
        hu[(_ellipsoid(x, y, z, (side * 42, 0, -125), (30, 36, 45)) < 1) & chest] = -850
        hu[((x - side * 21) ** 2 + (y - 8) ** 2 < 16) & (z < 30)] = 300   # carotids
    hu[(x ** 2 + (y - 22) ** 2 < 64) & (z < -30)] = -1000                 # airway
    spine = (x ** 2 + (y + 24) ** 2 < 196) & (z < -25)
    hu[spine] = 1200
    hu[(x ** 2 + (y + 24) ** 2 < 100) & (z < -25)] = 500
    # The head: depth under the skin, in millimetres, of an ellipsoid.
    rho = np.sqrt(_ellipsoid(x, y, z, (0, 0, 25), (70, 88, 82)))
    depth = (1 - rho) * 80
    head = depth > 0
    hu[head] = 40
    hu[head & (depth > 2)] = -100
    cranium = z > -12
    for lo, hi, value in [(5, 7.5, 1300), (7.5, 10, 600), (10, 12, 1300), (12, 13.5, 5)]:
        hu[head & cranium & (depth > lo) & (depth <= hi)] = value
    hu[head & cranium & (depth > 13.5)] = 35
    hu[head & ~cranium & (depth > 5)] = 40
    for side in (-1, 1):
        hu[_ellipsoid(x, y, z, (side * 11, 5, 35), (6, 22, 10)) < 1] = 5   # ventricles
        orbit = _ellipsoid(x, y, z, (side * 30, 64, 10), (15, 15, 14)) < 1
        hu[orbit] = -100
        hu[orbit & (_ellipsoid(x, y, z, (side * 30, 70, 10), (11, 11, 11)) < 1)] = 10
    nose = (_ellipsoid(x, y, z, (0, 86, -8), (12, 16, 24)) < 1) & (y > 70)
    hu[nose] = 40
    hu[_ellipsoid(x, y, z, (0, 84, -10), (6, 9, 16)) < 1] = -1000
    hu[_ellipsoid(x, y, z, (0, 84, 12), (5, 6, 5)) < 1] = 1000         # nasal bone
    ring = np.sqrt((x / 50) ** 2 + ((y - 10) / 62) ** 2)
    hu[(np.abs(ring - 1) < 0.12) & (y > 0) & (np.abs(z + 38) < 6)] = 1200   # jaw
    # Partial volumes, as a scanner's resolution blurs edges, then noise.
    for axis in range(3):
        h = np.moveaxis(hu, axis, 0)
        p = np.concatenate([h[:1], h, h[-1:]])
        hu = np.moveaxis((p[:-2] + 2 * h + p[2:]) / 4, 0, axis)
    noise = np.random.default_rng(27).normal(0, 12, shape)
    return np.clip(hu + noise, -1024, 3071).astype(np.int16), affine
