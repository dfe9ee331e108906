"""Cirrovex driven from Python: a real head MRI with its voxel spacing and
orientation, the mr-t1 look (its table, density, mode and brightness) that
shows the face and, clipped, the brain's folds and white matter, a turn
around the head and a clipping box.

    python head_demo.py MRI.nii.gz --out DIR [--keep]

The pictures the program renders go to DIR as PNGs. With an X display the
window opens too, and with --keep it stays open for you to turn with the
mouse (r resets the view, Escape closes it) after the script's part.
Without a display the program renders without a window.
"""
import argparse
import os
import pathlib
import sys

import cirrovex


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mri", type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"))
    parser.add_argument("--keep", action="store_true", help="leave the window open at the end")
    opts = parser.parse_args()
    opts.out.mkdir(parents=True, exist_ok=True)

    loaded = cirrovex.load(opts.mri)                     # indexed z, y, x
    volume, orientation, _ = cirrovex.upright(loaded.data, loaded.orientation)
    spacing = loaded.spacing
    window = cirrovex.value_window(volume)
    print(f"{opts.mri}: {volume.shape[2]} x {volume.shape[1]} x {volume.shape[0]} voxels of "
          f"{spacing[2]:g} x {spacing[1]:g} x {spacing[0]:g}, values {window[0]:g} to {window[1]:g}")
    has_window = bool(os.environ.get("DISPLAY"))
    cv = cirrovex.launch(window=has_window, timeout=120)
    try:
        print("renderer:", cv.cuda_device_properties()[0]["DeviceName"])
        cv.set_voxel_spacing(spacing)
        cv.submit_background(0, 0, 0)
        cv.submit_transfer_function(cirrovex.preset("mr-t1", window))
        look = cirrovex.PRESETS["mr-t1"]
        cv.set_render_parameters(density=look.density, brightness=look.brightness)
        cv.set_render_mode(look.mode)
        cv.orientation = orientation
        cv.set_named_view("anterior", (0, 0, -3))                     # the face to the viewer
        cv.submit_byte_volume(cirrovex.to_bytes(volume, window))      # the window opens

        def save(name):
            path = opts.out / f"{name}.png"
            cv.save_png(path)
            print(f"  {path}")
        print("pictures:")
        save("head-0-face")
        for step in range(1, 7):
            cv.submit_volume_motion([0, 0, 0, 0, 6, 0])  # 30 degrees about the vertical
            save(f"head-{step}-turn-{30 * step}")
        cv.submit_clipping_box([[-1, 1], [-1, 1], [-1, 0.1]])   # cut away one side
        save("head-7-clipped")
        if opts.keep and has_window:
            cv.detach()
            print("The window is yours: drag to turn, r to reset, Escape to close.")
            cv.wait()
    finally:
        cv.close()


if __name__ == "__main__":
    sys.exit(main())
