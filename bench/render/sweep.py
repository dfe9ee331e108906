"""Large volumes and large windows: our CPU backend (frame_bench: the scene
and set-up of cirrovex-frame, 2 threads) and VTK's CPU ray caster
(vtk_peer.py) on the same frames, one after the other in the same run, each
in wall-clock time and in processor time of all threads (steadier while
other work shares the machine).

- sizes: the synthetic volume (no transparent voxel under the 256-entry
  ramp) at 128^3, 256^3, 512^3 and 768^3, and the head MRI resampled to
  512^3 under the default transfer function, at 512 x 512;
- windows: the synthetic 256^3 at 256^2, 512^2, 1024^2 and 1920 x 1080;
- memory: the peak resident set of cirrovex-frame rendering one frame (file
  read, upload, frame) and of VTK's process, against the volume's bytes,
  also above the same program's peak on an 8^3 volume (libraries, images);
- the link: from a 512^3 volume's arrival to its first frame on screen in the
  real `cirrovex` (first_frame.py, run with the Python that has the client).

Run under an X server (bench/render/run.sh sweep starts one):
    /usr/bin/python3 bench/render/sweep.py BUILD_DIR [frames] [link peer python]
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

import ours
import volumes
import vtk_peer

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (128, 256, 512, 768)
MRI_SIZE = 512
WINDOWS = ((256, 256), (512, 512), (1024, 1024), (1920, 1080))
REFERENCE = "synthetic 256^3"
MB = 1e6


def progress(text):
    print(f"  ... {text}", file=sys.stderr, flush=True)


class Sweep:
    def __init__(self, build, frames):
        self.build = build
        self.frames = frames
        self.folder = tempfile.mkdtemp(prefix="cirrovex-sweep-")
        self.ramp = ours.write_inputs(self.folder)

    def save(self, name, data):
        path = os.path.join(self.folder, name + ".npy")
        np.save(path, data)
        return path

    def both(self, path, table, size=(512, 512)):
        """(ours, VTK's) on one frame."""
        tf = self.ramp if table == "ramp" else None
        mine = ours.timed(self.build, path, self.frames, tf, size)
        theirs = vtk_peer.measured(self.frames, volume=path, table=table, size=size)
        return mine, theirs

    def peak(self, path, table):
        return ours.peak_bytes(self.build, path, self.ramp if table == "ramp" else None)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def speed_header(first):
    return (f"{first} | {'ours ms':>8} {'cpu ms':>7} {'M samples/s':>11} {'rate':>5} {'(cpu)':>5} | "
            f"{'VTK ms':>7} {'cpu ms':>7} {'rate':>5} {'(cpu)':>5} | {'VTK/ours':>8} {'(cpu)':>6}")


def speed_cells(mine, theirs, ref):
    """ms, samples per second, rates against the reference frame (wall-clock
    and processor time), VTK / ours (wall-clock and processor time)."""
    ref_mine, ref_theirs = ref

    def rel(frame, ref_frame, attr):
        return (mine.samples / getattr(frame, attr)) / (ref_mine.samples / getattr(ref_frame, attr))
    return (f"{mine.ms:8.1f} {mine.cpu_ms:7.1f} {mine.samples / mine.ms / 1e3:11.1f} "
            f"{rel(mine, ref_mine, 'ms'):5.0%} {rel(mine, ref_mine, 'cpu_ms'):5.0%} | "
            f"{theirs.ms:7.0f} {theirs.cpu_ms:7.0f} {rel(theirs, ref_theirs, 'ms'):5.0%} "
            f"{rel(theirs, ref_theirs, 'cpu_ms'):5.0%} | {theirs.ms / mine.ms:7.2f}x "
            f"{theirs.cpu_ms / mine.cpu_ms:5.2f}x")


def print_sizes(rows, memory, floor):
    ref = rows[REFERENCE][1:]
    print(f"\nVolume size, 512 x 512, 2 threads ({ref[0].samples / 1e6:.2f} M samples a frame at "
          "every size; rates against synthetic 256^3)")
    print(speed_header(f"{'volume':<17} {'MB':>5}"))
    for name, (nbytes, mine, theirs) in rows.items():
        print(f"{name:<17} {nbytes / MB:5.0f} | {speed_cells(mine, theirs, ref)}")
    print(f"\nPeak resident set over reading, uploading and one frame; 'above' leaves out the "
          f"same program's peak on an 8^3 volume (cirrovex-frame {floor[0] / MB:.0f} MB, VTK "
          f"{floor[1] / MB:.0f} MB); VTK's first frame builds its own tables of the volume")
    print(f"{'volume':<17} {'MB':>5} | {'ours MB':>7} {'x bytes':>7} {'above':>6} | "
          f"{'VTK MB':>7} {'x bytes':>7} {'above':>6} | {'VTK 1st frame ms':>16}")
    for name, (nbytes, _, theirs) in rows.items():
        mine = memory[name]
        print(f"{name:<17} {nbytes / MB:5.0f} | {mine / MB:7.0f} {mine / nbytes:6.2f}x "
              f"{(mine - floor[0]) / nbytes:5.2f}x | {theirs.peak_bytes / MB:7.0f} "
              f"{theirs.peak_bytes / nbytes:6.2f}x {(theirs.peak_bytes - floor[1]) / nbytes:5.2f}x | "
              f"{theirs.first_ms:16.0f}")


def print_windows(rows, ref):
    print("\nWindow size, synthetic 256^3, 2 threads (rates against 256^3 at 512 x 512)")
    print(speed_header(f"{'window':<11} {'M samples':>9}"))
    for (w, h), (mine, theirs) in rows.items():
        print(f"{f'{w} x {h}':<11} {mine.samples / 1e6:9.2f} | {speed_cells(mine, theirs, ref)}")


def link_peer_ready(python):
    if not python or not os.path.exists(python):
        return False
    env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "..", "..", "client"))
    return subprocess.run([python, "-c", "import cirrovex, numpy"], env=env,
                          capture_output=True).returncode == 0


def main():
    build = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    python = sys.argv[3] if len(sys.argv) > 3 else ""
    os.environ["CIRROVEX_BUILD"] = os.path.abspath(build)  # peak_rss's, for VTK's runs too
    sweep = Sweep(build, frames)
    try:
        progress("process floors (8^3)")
        tiny = sweep.save("tiny", volumes.synthetic(8))
        floor = (sweep.peak(tiny, "ramp"), vtk_peer.measured(1, volume=tiny).peak_bytes)

        rows, memory, keep = {}, {}, {}
        for n in SIZES:
            name = f"synthetic {n}^3"
            progress(name)
            path = sweep.save(f"synthetic{n}", volumes.synthetic(n))
            rows[name] = (n ** 3, *sweep.both(path, "ramp"))
            memory[name] = sweep.peak(path, "ramp")
            if n in (256, 512):
                keep[n] = path
            else:
                os.remove(path)
        name = f"MRI {MRI_SIZE}^3"
        progress(f"{name} (ch2 resampled)")
        keep["mri"] = sweep.save(f"mri{MRI_SIZE}", volumes.resampled(volumes.mri(), MRI_SIZE))
        rows[name] = (MRI_SIZE ** 3, *sweep.both(keep["mri"], "default"))
        memory[name] = sweep.peak(keep["mri"], "default")
        print_sizes(rows, memory, floor)

        windows = {}
        for size in WINDOWS:
            progress(f"256^3 at {size[0]} x {size[1]}")
            windows[size] = sweep.both(keep[256], "ramp", size)
        print_windows(windows, rows[REFERENCE][1:])

        print("\nThrough the link: the real cirrovex, CPU backend (2 threads), default transfer "
              "function, 512 x 512 window")
        if link_peer_ready(python):
            env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "..", "..", "client"),
                       CIRROVEX_BUILD=os.path.abspath(build))
            subprocess.run([python, os.path.join(HERE, "first_frame.py"), keep[512], keep["mri"]],
                           env=env, check=True)
        else:
            print(f"skipped: no Python with the client and NumPy ({python or 'none given'}; "
                  "scripts/setup.sh makes .venv)")
    finally:
        sweep.close()


if __name__ == "__main__":
    main()
