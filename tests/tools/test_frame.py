"""cirrovex-frame as a user runs it: files in, a PNG and timings out."""
import gzip
import pathlib
import re
import resource
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

MRI = pathlib.Path("/usr/share/mricron/templates/ch2.nii.gz")


def frame(build_dir, *args):
    return subprocess.run([str(build_dir / "cirrovex-frame"), *map(str, args)],
                          capture_output=True, text=True, timeout=120)


def png(path):
    return np.asarray(Image.open(path).convert("RGBA"))


def nifti_header(shape, dtype=np.uint8, pixdim=(1, 1, 1), slope=0.0, inter=0.0):
    """A NIfTI-1 header for a volume of `shape` (k, j, i), pixdim along (i, j, k)."""
    datatype, bitpix = {np.dtype(np.uint8): (2, 8), np.dtype(np.int16): (4, 16),
                        np.dtype(np.float32): (16, 32)}[np.dtype(dtype)]
    header = bytearray(352)
    struct.pack_into("<i", header, 0, 348)
    struct.pack_into("<8h", header, 40, 3, shape[2], shape[1], shape[0], 1, 1, 1, 1)
    struct.pack_into("<hh", header, 70, datatype, bitpix)
    struct.pack_into("<4f", header, 76, 1, *pixdim)
    struct.pack_into("<3f", header, 108, 352, slope, inter)
    header[344:348] = b"n+1\0"
    return bytes(header)


def save_nifti(path, data, **header):
    """`data` as a NIfTI-1 file, gzip-compressed for a .gz name."""
    content = (nifti_header(data.shape, data.dtype, **header) +
               np.ascontiguousarray(data).astype(data.dtype.newbyteorder("<")).tobytes())
    (gzip.open if str(path).endswith(".gz") else open)(path, "wb").write(content)


def test_head_mri_gives_a_head_on_the_background(build_dir, tmp_path):
    out = tmp_path / "head.png"
    r = frame(build_dir, "--volume", MRI, "--background", "0,0,0", "--density", "0.1",
              "--rotation", "-90,0,0", "--out", out)
    assert r.returncode == 0, r.stderr
    img = png(out)
    assert img.shape == (512, 512, 4)
    # Rays that miss the volume store the background with alpha 1.
    for y, x in [(0, 0), (0, 511), (511, 0), (511, 511)]:
        assert tuple(img[y, x]) == (0, 0, 0, 255)
    # The head: bright, opaque, centred, wider than it is empty.
    head = img[..., 0] > 60
    assert 0.08 < head.mean() < 0.6
    ys, xs = np.nonzero(head)
    assert abs(xs.mean() - 256) < 40
    # The crown is at the top of the picture: the top rows of the head are
    # narrower than its middle.
    top, bottom = ys.min(), ys.max()
    assert head[top + 5].sum() < head[(top + bottom) // 2].sum()


def test_numpy_volume_and_text_transfer_function(build_dir, tmp_path):
    # A bright ball in a dark cube, through a red-only transfer function.
    n = 32
    z, y, x = np.mgrid[:n, :n, :n]
    vol = np.where((x - 15.5) ** 2 + (y - 15.5) ** 2 + (z - 15.5) ** 2 < 100, 250, 5)
    np.save(tmp_path / "ball.npy", vol.astype(np.uint8))
    (tmp_path / "red.txt").write_text("# r g b a\n0 0 0 0\n1 0 0 1\n")
    out = tmp_path / "ball.png"
    r = frame(build_dir, "--volume", tmp_path / "ball.npy", "--tf", tmp_path / "red.txt",
              "--background", "0,0,1", "--density", "1", "--size", "96x64", "--out", out)
    assert r.returncode == 0, r.stderr
    img = png(out)
    assert img.shape == (64, 96, 4)
    centre = img[32, 48]
    assert centre[0] > 80 and centre[1] == 0 and centre[2] < 30  # the ball is red
    assert tuple(img[0, 0]) == (0, 0, 255, 255)        # background outside the box
    # The picture is symmetric left to right, as the ball is.
    assert np.abs(img[:, 1:].astype(int) - img[:, :0:-1].astype(int)).max() <= 1


def test_png_is_rgb_unless_alpha_is_asked_for(build_dir, tmp_path):
    # The kernel's alpha is a blend of the entries' alphas, not coverage: in
    # an RGBA file the middle of a dense cube would look partly transparent.
    np.save(tmp_path / "cube.npy", np.full((16, 16, 16), 200, np.uint8))
    args = ["--volume", tmp_path / "cube.npy", "--density", "0.2", "--size", "64x64"]
    for name, extra in (("rgb", []), ("rgba", ["--alpha"])):
        r = frame(build_dir, *args, *extra, "--out", tmp_path / f"{name}.png")
        assert r.returncode == 0, f"{name}: status {r.returncode}: {r.stderr}"
    rgb, rgba = Image.open(tmp_path / "rgb.png"), Image.open(tmp_path / "rgba.png")
    assert (rgb.mode, rgba.mode) == ("RGB", "RGBA")
    differ = (np.asarray(rgb) != np.asarray(rgba)[..., :3]).any(-1)
    assert not differ.any(), f"{differ.sum()} pixels differ, first at {np.argwhere(differ)[0]}"
    assert 0 < np.asarray(rgba)[32, 32, 3] < 255


def test_one_volume_in_every_file_form_gives_one_picture(build_dir, tmp_path):
    """The same bytes as .npy, as raw bytes after a header, as 16-bit and
    scaled NIfTI through a window, and as floats through a window."""
    b = np.random.default_rng(3).integers(0, 256, (12, 20, 16)).astype(np.uint8)
    np.save(tmp_path / "b.npy", b)
    (tmp_path / "b.raw").write_bytes(b"H" * 100 + b.tobytes())
    save_nifti(tmp_path / "i16.nii.gz", (4 * b.astype(np.int16) - 1000))
    save_nifti(tmp_path / "scaled.nii", b.astype(np.int16), slope=4, inter=-1000)
    np.save(tmp_path / "f.npy", (b / np.float32(255) * 2 - 1).astype(np.float32))
    save_nifti(tmp_path / "u8.nii", b)
    forms = {
        "b.raw": ["--dims", "12,20,16", "--raw-offset", "100"],
        "i16.nii.gz": ["--window", "-1000,20"],   # 4 b - 1000 over -1000..20 is b again
        "scaled.nii": ["--window=-1000,20"],
        "f.npy": ["--window", "-1,1"],
        "u8.nii": [],
    }
    base = ["--rotation", "20,30,0", "--density", "0.3", "--background", "0,0,0",
            "--size", "96x96"]
    assert frame(build_dir, "--volume", tmp_path / "b.npy", *base,
                 "--out", tmp_path / "b.png").returncode == 0
    expected = png(tmp_path / "b.png")
    assert expected[..., 0].max() > 0
    for name, args in forms.items():
        r = frame(build_dir, "--volume", tmp_path / name, *args, *base,
                  "--out", tmp_path / f"{name}.png")
        assert r.returncode == 0, r.stderr
        assert (png(tmp_path / f"{name}.png") == expected).all(), name


def test_voxel_spacing_gives_the_box_its_true_shape(build_dir, tmp_path):
    # 8 slices 4 apart of 32 x 32 voxels of 1 fill the same box as a cube of
    # 32^3; point filtering of a constant volume reads the same values.
    np.save(tmp_path / "slab.npy", np.full((8, 32, 32), 150, np.uint8))
    np.save(tmp_path / "cube.npy", np.full((32, 32, 32), 150, np.uint8))
    save_nifti(tmp_path / "slab.nii", np.full((8, 32, 32), 150, np.uint8), pixdim=(1, 1, 4))
    base = ["--rotation", "35,40,0", "--point", "--density", "0.2", "--size", "80x80"]

    def picture(*args):
        out = tmp_path / f"p{len(list(tmp_path.glob('p*.png')))}.png"
        r = frame(build_dir, *args, *base, "--out", out)
        assert r.returncode == 0, r.stderr
        return png(out)

    cube = picture("--volume", tmp_path / "cube.npy")
    flat = picture("--volume", tmp_path / "slab.npy")
    assert (flat != cube).any()
    assert (picture("--volume", tmp_path / "slab.npy", "--spacing", "4,1,1") == cube).all()
    assert (picture("--volume", tmp_path / "slab.nii") == cube).all()   # pixdim by default
    assert (picture("--volume", tmp_path / "slab.nii", "--spacing", "1,1,1") == flat).all()


def test_gzip_nifti_declaring_more_than_it_can_hold_is_refused_unread(build_dir, tmp_path):
    # 1 MB of gzip members holding 1 GiB of zeros, under a header that
    # declares 8 GiB: no gzip file of 1 MB inflates to that, so the file is
    # refused before it is read (it used to be inflated whole, gigabytes at
    # the peak, before it was found short).
    path = tmp_path / "bomb.nii.gz"
    zeros = gzip.compress(bytes(1 << 20), mtime=0)
    path.write_bytes(gzip.compress(nifti_header((2048, 2048, 2048)), mtime=0) + zeros * 1024)
    # The program runs with 1 GiB of address space: inflating the file would
    # fail to allocate instead of being refused with the message. (A child's
    # ru_maxrss cannot tell: Linux counts in it the parent's peak when the
    # child was started with vfork, as subprocess does.)
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    r = subprocess.run([str(build_dir / "cirrovex-frame"), "--volume", str(path)],
                       stderr=subprocess.PIPE, text=True, preexec_fn=limit)
    assert r.returncode == 1, r.stderr
    assert "more than a gzip file of" in r.stderr and len(r.stderr.splitlines()) == 1, r.stderr


def test_frames_prints_the_median_and_the_samples(build_dir, tmp_path):
    np.save(tmp_path / "cube.npy", np.full((16, 16, 16), 100, np.uint8))
    r = frame(build_dir, "--volume", tmp_path / "cube.npy", "--frames", "3", "--threads", "1")
    assert r.returncode == 0, r.stderr
    assert re.search(r"^median \d+\.\d+ ms per frame$", r.stdout, re.M)
    samples = int(re.search(r"^(\d+) samples per frame$", r.stdout, re.M).group(1))
    assert 31_050_000 < samples < 31_150_000   # the start-up view of a cube at 512 x 512
    assert not list(tmp_path.glob("*.png"))      # no file without --out


@pytest.mark.parametrize("args, message", [
    ([], "--volume"),
    (["--volume", "/nonexistent.nii"], "/nonexistent.nii"),
    (["--volume", "{cube}", "--clip", "1,2,3"], "--clip"),
    (["--volume", "{cube}", "--size", "0x10"], "--size"),
    (["--volume", "{cube}", "--frobnicate"], "--frobnicate"),
    (["--volume", "{cube}", "--backend", "cuda"], "CUDA"),
    (["--volume", "{cube}", "--spacing", "1,1,1e-45"], "spacing"),
    (["--volume", "{cube}", "--window", "0,1", "--raw-offset", "3"], "offset"),
])
def test_bad_options_end_with_one_line_naming_the_problem(build_dir, tmp_path, args, message):
    cube = tmp_path / "cube.npy"
    np.save(cube, np.zeros((4, 4, 4), np.uint8))
    r = frame(build_dir, *[a.format(cube=cube) for a in args])
    assert r.returncode != 0
    lines = r.stderr.strip().splitlines()
    assert len(lines) == 1 and message in lines[0], r.stderr
    assert r.stderr.count("see --help") <= 1, r.stderr


def test_clipping_box_and_point_filtering(build_dir, tmp_path):
    rng = np.random.default_rng(7)
    np.save(tmp_path / "noise.npy", rng.integers(64, 256, (24, 24, 24), dtype=np.uint8))
    base = ["--volume", tmp_path / "noise.npy", "--background", "0,0,0", "--density", "0.5",
            "--size", "128x128"]

    def render(name, *extra):
        r = frame(build_dir, *base, *extra, "--out", tmp_path / name)
        assert r.returncode == 0, r.stderr
        return png(tmp_path / name).astype(int)

    whole = render("whole.png")
    # The last pair bounds the last volume index, which runs along x: keep x <= 0.
    left = render("left.png", "--clip", "-1,1,-1,1,-1,0")
    assert (left[:, 70:, :3] == 0).all()                    # right half: background only
    assert (left[:, 20:50] == whole[:, 20:50]).all()       # left half as before
    assert whole[:, 20:50, 0].max() > 0
    # The first pair bounds z, along the view: the far half alone is dimmer.
    far = render("far.png", "--clip", "-1,0,-1,1,-1,1")
    assert far[64, 64, 0] != whole[64, 64, 0]
    point = render("point.png", "--point")
    assert np.abs(point - whole).max() > 0
