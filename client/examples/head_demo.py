"""Cirrovex driven from Python: a real head MRI, a transfer function that
shows skin, skull and the brain's folds, and a turn around the head.

    python head_demo.py MRI.nii.gz --out DIR [--keep]

Screenshots of the window go to DIR. With --keep the window stays open for
you to turn with the mouse (Escape closes it) after the script's part.
"""
import argparse
import pathlib
import subprocess
import sys
import time

import nibabel
import numpy as np

import cirrovex


def transfer_function(n=256):
    """RGBA entries for a T1 scan: faint skin, reddish grey matter, opaque
    cream white matter, yellow fat and marrow."""
    v = (np.arange(n) + 0.5) / n
    bands = [((0.9, 0.6, 0.5), 0.04, (0.10, 0.16, 0.26, 0.32)),
             ((0.7, 0.2, 0.2), 0.12, (0.28, 0.34, 0.40, 0.44)),
             ((1.0, 0.92, 0.8), 1.0, (0.40, 0.45, 0.52, 0.56)),
             ((1.0, 0.8, 0.3), 0.3, (0.55, 0.65, 1.0, 1.01))]
    rgb, alpha = np.zeros((n, 3)), np.zeros(n)
    for colour, a, (p, q, r, s) in bands:
        w = np.clip(np.minimum((v - p) / (q - p), (s - v) / (s - r)), 0, 1)
        rgb += w[:, None] * np.array(colour)
        alpha += w * a
    return np.column_stack([np.clip(rgb, 0, 1), alpha]).astype(np.float32)


def read_mri(path):
    """The scan as Cirrovex takes it: bytes, first index along z."""
    voxels = np.asanyarray(nibabel.load(str(path)).dataobj)   # indexed x, y, z
    if voxels.dtype != np.uint8:
        voxels = np.clip(np.rint(voxels / max(voxels.max(), 1) * 255), 0, 255).astype(np.uint8)
    return np.ascontiguousarray(voxels.transpose(2, 1, 0))


class Screenshots:
    def __init__(self, process, out, headless):
        found = subprocess.run(["xdotool", "search", "--sync", "--pid", str(process.pid),
                                "--name", "^Cirrovex$"], capture_output=True, text=True,
                               timeout=60).stdout.split()
        self.window, self.out = found[0], out
        if headless:   # no window manager: freeglut puts the window one pixel off screen
            subprocess.run(["xdotool", "windowmove", "--sync", self.window, "0", "0"], timeout=30)

    def grab(self):
        return subprocess.run(["import", "-window", self.window, "png:-"], capture_output=True,
                              check=True, timeout=60).stdout

    def save(self, name):
        """Waits for the window to settle on a new frame, then saves it."""
        time.sleep(0.3)
        last, end = self.grab(), time.monotonic() + 20
        while time.monotonic() < end:
            shot = self.grab()
            if shot == last:
                break
            last = shot
        path = self.out / f"{name}.png"
        path.write_bytes(last)
        print(f"  {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mri", type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"))
    parser.add_argument("--keep", action="store_true", help="leave the window open at the end")
    parser.add_argument("--headless", action="store_true", help="the display is a bare Xvfb")
    opts = parser.parse_args()
    opts.out.mkdir(parents=True, exist_ok=True)

    volume = read_mri(opts.mri)
    print(f"{opts.mri}: {volume.shape[2]} x {volume.shape[1]} x {volume.shape[0]} voxels")
    cv = cirrovex.launch(timeout=120)
    try:
        print("renderer:", cv.cuda_device_properties()[0]["DeviceName"])
        cv.submit_background(0.05, 0.07, 0.12)
        cv.submit_transfer_function(transfer_function())
        cv.submit_volume_motion([0, 0, 5, -18, 36, 0])  # the face to the viewer, one unit closer
        cv.submit_byte_volume(volume)                   # the window opens
        shots = Screenshots(cv.process, opts.out, opts.headless)
        print("screenshots:")
        shots.save("head-0-face")
        for step in range(1, 7):
            cv.submit_volume_motion([0, 0, 0, 0, 6, 0])  # 30 degrees about the vertical
            shots.save(f"head-{step}-turn-{30 * step}")
        cv.submit_clipping_box([[-1, 1], [-1, 1], [-1, 0.1]])   # cut away one side
        shots.save("head-7-clipped")
        if opts.keep:
            cv.detach()
            print("The window is yours: drag to turn, Escape to close.")
            cv.wait()
    finally:
        cv.close()


if __name__ == "__main__":
    sys.exit(main())
