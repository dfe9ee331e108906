"""A frame computed in NumPy from the written rules alone, for comparison with
cirrovex-frame: the ray walk, the sampling rule and the three compositing
modes with jitter, in IEEE single precision operation by operation, every ray
of the image at once. Nothing here comes from the program's code.

Two choices the rules leave to the writer are made as the renderer makes
them, so that frames agree bit for bit: a trilinear sample blends along x,
then y, then z; and a texel coordinate is clamped to the axis before it is
split (the same blend of the edge texel with itself, without its rounding).
Shading normalises in double precision, so it may differ by a level or two.
"""
import math

import numpy as np

f32 = np.float32
STEP = f32(0.005)
MAX_SAMPLES = 693
HALF = f32(0.5)
VIEW_ANGEL = np.array([0x3ee54a3c], np.uint32).view(np.float32)[0]
DEFAULT_TABLE = np.array([[0, 0, 0, 0], [1, 1, 1, 1]], np.float32)


def view_matrix(rotation, translation):
    """The 3 x 4 eye-to-object matrix of a view, built as the modelview
    stack would: rotations by minus the angles about x, y and z (in that
    order of multiplication) in double precision, then rounded."""
    def turn(axis, degrees):
        a = degrees * math.pi / 180.0
        c, s = math.cos(a), math.sin(a)
        r = [[1.0 if p == q else 0.0 for q in range(3)] for p in range(3)]
        i, j = (axis + 1) % 3, (axis + 2) % 3
        r[i][i], r[i][j], r[j][i], r[j][j] = c, -s, s, c
        return r

    def times(a, b):
        return [[a[p][0] * b[0][q] + a[p][1] * b[1][q] + a[p][2] * b[2][q] for q in range(3)]
                for p in range(3)]

    rot = [float(f32(v)) for v in rotation]
    t = [-float(f32(v)) for v in translation]
    m = times(times(turn(0, -rot[0]), turn(1, -rot[1])), turn(2, -rot[2]))
    return np.array([[m[r][0], m[r][1], m[r][2], m[r][0] * t[0] + m[r][1] * t[1] + m[r][2] * t[2]]
                     for r in range(3)], np.float32)


def volume_box(shape):
    """min, max and scale of the box of a (d0, d1, d2) volume, voxels of 1."""
    e = np.array([shape[2], shape[1], shape[0]], np.float32)
    m = e.max()
    return -e / m, e / m, m / e


def jitter_offsets(x, y):
    """The jitter of pixels (x, y): a 32-bit integer hash of x + 65536 y,
    its top 24 bits as a fraction."""
    n = (x.astype(np.uint64) + 65536 * y.astype(np.uint64)) & 0xFFFFFFFF
    n ^= n >> 16
    n = (n * 0x7FEB352D) & 0xFFFFFFFF
    n ^= n >> 15
    n = (n * 0x846CA68B) & 0xFFFFFFFF
    n ^= n >> 16
    return (n >> 8).astype(np.float32) * f32(2.0 ** -24)


def _texel(k, n):
    """Texel coordinate of texture coordinate k on an axis of n texels,
    clamped to the axis (NaN to 0), for the linear rule."""
    beta = k * f32(n) - HALF
    beta = np.where(beta > 0, beta, f32(0))
    return np.where(beta < f32(n - 1), beta, f32(n - 1))


def _lerp(a, b, f):
    return (f32(1) - f) * a + f * b


class Volume:
    def __init__(self, data, linear):
        self.v = data.astype(np.float32) / f32(255)  # indexed z, y, x
        self.n = (data.shape[2], data.shape[1], data.shape[0])
        self.linear = linear

    def __call__(self, kx, ky, kz):
        if not self.linear:
            idx = []
            for k, n in zip((kx, ky, kz), self.n):
                b = k * f32(n)
                b = np.where(b > 0, b, f32(0))
                idx.append(np.where(b < f32(n - 1), b, f32(n - 1)).astype(np.int64))
            return self.v[idx[2], idx[1], idx[0]]
        cells = []
        for k, n in zip((kx, ky, kz), self.n):
            beta = _texel(k, n)
            i = beta.astype(np.int64)
            cells.append((i, np.minimum(i + 1, n - 1), beta - i.astype(np.float32)))
        (x0, x1, fx), (y0, y1, fy), (z0, z1, fz) = cells
        v = self.v
        c00 = _lerp(v[z0, y0, x0], v[z0, y0, x1], fx)
        c10 = _lerp(v[z0, y1, x0], v[z0, y1, x1], fx)
        c01 = _lerp(v[z1, y0, x0], v[z1, y0, x1], fx)
        c11 = _lerp(v[z1, y1, x0], v[z1, y1, x1], fx)
        return _lerp(_lerp(c00, c10, fy), _lerp(c01, c11, fy), fz)


def _transfer(table, k):
    """Linear lookups of the (n, 4) table at k: an (m, 4) array."""
    n = len(table)
    beta = _texel(k, n)
    i = beta.astype(np.int64)
    f = (beta - i.astype(np.float32))[:, None]
    return _lerp(table[i], table[np.minimum(i + 1, n - 1)], f)


def _pack(c):
    c = np.fmin(np.fmax(c, f32(0)), f32(1)) * f32(255)
    return np.nan_to_num(c).astype(np.uint8)


def _shaded_colour(q, g, n_texels, scale, D):
    """q's colour lit by a light at the eye for gradient g (m, 3): the
    diffuse term of the angle between the normal and the ray, and a
    highlight of power 20; q's own colour where the gradient is 0."""
    n = g.astype(np.float64) * np.array(n_texels, np.float64) * scale.astype(np.float64)
    length = np.linalg.norm(n, axis=1)
    light = -D.astype(np.float64) / np.linalg.norm(D.astype(np.float64), axis=1)[:, None]
    with np.errstate(invalid="ignore", divide="ignore"):
        d = np.abs(np.sum(n / length[:, None] * light, axis=1))
    lit = q[:, :3].astype(np.float64) * (0.3 + 0.7 * d)[:, None] + (0.3 * d ** 20)[:, None]
    return np.where((length == 0)[:, None], q[:, :3], lit.astype(np.float32))


def render(volume, size, table=DEFAULT_TABLE, rotation=(0, 0, 0), translation=(0, 0, -4),
           density=0.05, brightness=1.0, offset=0.0, scale=1.0, background=(1, 1, 1, 0),
           mode="composite", jitter=False, linear=True):
    """The (h, w, 4) picture of `volume` (bytes indexed z, y, x), top row
    first; `mode` is "composite", "mip" or "shaded"."""
    w, h = size
    table = np.asarray(table, np.float32)
    density, brightness, offset, scale = map(f32, (density, brightness, offset, scale))
    bg = np.array(background, np.float32)
    m = view_matrix(rotation, translation)
    bmin, bmax, bscale = volume_box(volume.shape)
    tex = Volume(volume, linear)
    n_texels = tex.n

    y, x = np.divmod(np.arange(w * h), w)  # row 0 at the bottom
    s = f32(min(w, h))
    u = f32(2) * (x.astype(np.float32) / s) - f32(w) / s
    v = f32(2) * (y.astype(np.float32) / s) - f32(h) / s
    pw = f32(-1) / f32(math.tan(float(VIEW_ANGEL)))
    inv = f32(1) / np.sqrt(u * u + v * v + pw * pw)
    un, vn, wn = u * inv, v * inv, pw * inv
    D = np.stack([m[i, 0] * un + m[i, 1] * vn + m[i, 2] * wn for i in range(3)], axis=1)
    E = m[:, 3]
    with np.errstate(divide="ignore", invalid="ignore"):
        r = f32(1) / D
        t1, t2 = (bmin - E) * r, (bmax - E) * r
    lo, hi = np.fmin(t1, t2), np.fmax(t1, t2)
    tN = np.fmax(np.fmax(lo[:, 0], lo[:, 1]), np.fmax(lo[:, 0], lo[:, 2]))
    tF = np.fmin(np.fmin(hi[:, 0], hi[:, 1]), np.fmin(hi[:, 0], hi[:, 2]))
    hit = tN < tF

    out = np.tile(_pack(bg), (w * h, 1))
    rays = np.nonzero(hit)[0]
    D, tN, tF = D[rays], np.maximum(tN[rays], f32(0)), tF[rays]
    t = tF - jitter_offsets(x[rays], y[rays]) * STEP if jitter else tF.copy()
    S = np.tile(bg, (len(rays), 1))
    top = np.zeros(len(rays), np.float32)  # largest sample so far; samples are >= 0
    walking = np.ones(len(rays), bool)
    step_k = [f32(1) / f32(n) for n in n_texels]
    for _ in range(MAX_SAMPLES):
        a = np.nonzero(walking)[0]
        if len(a) == 0:
            break
        P = E + D[a] * t[a, None]
        k = (P * bscale) * HALF + HALF
        sigma = tex(k[:, 0], k[:, 1], k[:, 2])
        if mode == "mip":
            top[a] = np.where(sigma > top[a], sigma, top[a])
        else:
            q = _transfer(table, (sigma - offset) * scale)
            alpha = density * q[:, 3]
            colour = q[:, :3]
            if mode == "shaded":
                lit = alpha != 0
                kk = k[lit]
                g = np.zeros((len(kk), 3), np.float32)
                for axis in range(3):
                    ahead, behind = kk.copy(), kk.copy()
                    ahead[:, axis] += step_k[axis]
                    behind[:, axis] -= step_k[axis]
                    g[:, axis] = tex(*ahead.T) - tex(*behind.T)
                colour = colour.copy()
                colour[lit] = _shaded_colour(q[lit], g, n_texels, bscale, D[a][lit])
            S[a, :3] = S[a, :3] + alpha[:, None] * (colour - S[a, :3])
            S[a, 3] = S[a, 3] + alpha * (q[:, 3] - S[a, 3])
        t[a] = t[a] - STEP
        walking[a] = ~(t[a] < tN[a])
    if mode == "mip":
        q = _transfer(table, (top - offset) * scale)
        weight = np.fmin(np.fmax(q[:, 3], f32(0)), f32(1))[:, None]
        S = bg + weight * (q - bg)
    out[rays] = _pack(S * brightness)
    return out.reshape(h, w, 4)[::-1]
