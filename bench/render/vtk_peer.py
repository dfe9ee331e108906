"""VTK's CPU ray caster (vtkFixedPointVolumeRayCastMapper) on the frames that
our benchmarks time: camera at distance 4 from the centre of the volume's box
(longest side 2), the start-up field of view across the shorter image side,
sample distance 0.005 with automatic adjustment off, two threads, 512 x 512
unless given. The opacity's unit distance is the sample distance, so that
VTK's per-sample alpha is the table's alpha, as ours is: the same picture.
(VTK's default unit distance of 1 corrects each sample's alpha to
1 - (1 - alpha)^0.005, a far fainter picture that is also slower to draw,
since few rays become opaque; `--unit-distance-1` draws that one, a labelled
extra, never the comparison.)

Tables (each the VTK form of one of ours):
  ramp     the 256-entry ramp: transparent black at 0 to opaque white at 255,
           the opacity scaled by the default density 0.05 (as our blend
           scales the table's alpha)
  default  the default transfer function's shape: black and transparent up
           to a quarter, white at three quarters, the opacity scaled by the
           default density 0.05
  mip      the same shape unscaled, for maximum intensity (which takes the
           table's alpha as it is)

Scenes:
  synthetic   the 256^3 volume of render_bench under the ramp
  mri         ch2.nii.gz under the default table
  mri_shaded  the same with shading on (our Shaded mode's coefficients:
              ambient 0.3, diffuse 0.7, specular 0.3, power 20; VTK's
              default light, a headlight)
  mri_mip     ch2.nii.gz, maximum-intensity blending, the mip table

Run under an X server (bench/render/run.sh starts one):
    /usr/bin/python3 bench/render/vtk_peer.py [--unit-distance-1] [frames] [scene ...]
    /usr/bin/python3 bench/render/vtk_peer.py --volume V.npy --table ramp [--size WxH] [frames]
Each prints the median milliseconds per frame, wall-clock and processor time
of all threads, and the first frame's (which includes VTK's own tables of
the volume).
"""
import argparse
import os
import re
import statistics
import sys
import time
from dataclasses import dataclass

import numpy as np
import vtk
from vtk.util import numpy_support

import peak
import volumes

VIEW_ANGEL = 0.447832  # half the field of view across the shorter side, radians
DENSITY = 0.05
STEP = 0.005  # our walk's step and VTK's sample distance


def image_of(data):
    nz, ny, nx = data.shape
    longest = max(data.shape)
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    # Voxel centres as in our object space: the longest side spans -1 to 1.
    spacing = 2.0 / longest
    image.SetSpacing(spacing, spacing, spacing)
    image.SetOrigin(*[(-n + 1) / longest for n in (nx, ny, nz)])
    # Not copied: VTK keeps a reference to the array (large volumes twice
    # in memory would distort the peak memory figures).
    scalars = numpy_support.numpy_to_vtk(np.ascontiguousarray(data).ravel(), deep=False,
                                         array_type=vtk.VTK_UNSIGNED_CHAR)
    image.GetPointData().SetScalars(scalars)
    return image


def ramp_table(density=DENSITY):
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(255, density)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(255, 1, 1, 1)
    return opacity, colour


def default_table(density=DENSITY):
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(0.25 * 255, 0.0)
    opacity.AddPoint(0.75 * 255, density)
    opacity.AddPoint(255, density)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(0.25 * 255, 0, 0, 0)
    colour.AddRGBPoint(0.75 * 255, 1, 1, 1)
    colour.AddRGBPoint(255, 1, 1, 1)
    return opacity, colour


TABLES = {"ramp": ramp_table, "default": default_table, "mip": lambda: default_table(1.0)}

# scene: (volume, table, shading, maximum intensity)
SCENES = {
    "synthetic": (volumes.synthetic, "ramp", False, False),
    "mri": (volumes.mri, "default", False, False),
    "mri_shaded": (volumes.mri, "default", True, False),
    "mri_mip": (volumes.mri, "mip", False, True),
}


def render_ms(data, table, frames, size=(512, 512), shade=False, mip=False, unit_distance=STEP):
    """Milliseconds per frame of `data` ([z, y, x] bytes): (median, median
    processor time of all threads, first frame)."""
    opacity, colour = TABLES[table]()
    prop = vtk.vtkVolumeProperty()
    prop.SetScalarOpacity(opacity)
    prop.SetScalarOpacityUnitDistance(unit_distance)
    prop.SetColor(colour)
    prop.SetInterpolationTypeToLinear()
    if shade:
        prop.ShadeOn()
        prop.SetAmbient(0.3)
        prop.SetDiffuse(0.7)
        prop.SetSpecular(0.3)
        prop.SetSpecularPower(20)
    else:
        prop.ShadeOff()

    mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    mapper.SetInputData(image_of(data))
    mapper.SetAutoAdjustSampleDistances(0)
    mapper.SetSampleDistance(STEP)
    mapper.SetNumberOfThreads(2)
    if mip:
        mapper.SetBlendModeToMaximumIntensity()
    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)

    renderer = vtk.vtkRenderer()
    renderer.AddVolume(volume)
    renderer.SetBackground(1, 1, 1)
    camera = renderer.GetActiveCamera()
    camera.SetPosition(0, 0, 4)
    camera.SetFocalPoint(0, 0, 0)
    camera.SetViewUp(0, 1, 0)
    # VTK's angle is vertical; ours spans the shorter side.
    camera.SetUseHorizontalViewAngle(size[0] < size[1])
    camera.SetViewAngle(np.degrees(2 * VIEW_ANGEL))
    renderer.ResetCameraClippingRange()
    window = vtk.vtkRenderWindow()
    window.SetSize(*size)
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)

    t0 = time.perf_counter()
    window.Render()  # warm up
    first = (time.perf_counter() - t0) * 1000
    times, cpu = [], []
    for _ in range(frames):
        camera.Modified()
        volume.Modified()
        c0, t0 = time.process_time(), time.perf_counter()
        window.Render()
        times.append((time.perf_counter() - t0) * 1000)
        cpu.append((time.process_time() - c0) * 1000)
    return statistics.median(times), statistics.median(cpu), first


def median_ms(scene, frames, unit_distance=STEP):
    volume_of, table, shade, mip = SCENES[scene]
    return render_ms(volume_of(), table, frames, shade=shade, mip=mip,
                     unit_distance=unit_distance)[0]


@dataclass
class Measured:
    ms: float  # median per frame
    cpu_ms: float  # median processor time per frame, all threads
    first_ms: float  # the first frame, with VTK's own tables of the volume
    peak_bytes: int  # the process's peak resident set


def measured(frames, scene=None, volume=None, table="ramp", size=(512, 512)):
    """One scene, or a .npy volume, timed in a process of its own: its memory
    is its own, and a large volume is gone when it ends."""
    cmd = [sys.executable, os.path.abspath(__file__), str(frames)]
    cmd += [scene] if scene else ["--volume", volume, "--table", table,
                                  "--size", f"{size[0]}x{size[1]}"]
    r = peak.run(cmd)
    m = re.search(r"median ([\d.]+) ms per frame, processor ([\d.]+) ms, first ([\d.]+) ms",
                  r.out)
    if r.code != 0 or not m:
        raise RuntimeError(f"VTK failed: {r.error_line(cmd)}")
    return Measured(float(m[1]), float(m[2]), float(m[3]), r.peak_bytes)


def size_arg(text):
    w, h = text.lower().split("x")
    return int(w), int(h)


def report(name, times, unit_distance=STEP):
    median, cpu, first = times
    extra = "" if unit_distance == STEP else f" (opacity unit distance {unit_distance:g})"
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()} {name}{extra}: median {median:.1f} ms per frame, "
          f"processor {cpu:.1f} ms, first {first:.1f} ms", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("frames", nargs="?", type=int, default=7)
    parser.add_argument("scenes", nargs="*", help=", ".join(SCENES))
    parser.add_argument("--volume", help=".npy of uint8 [z, y, x] instead of the scenes")
    parser.add_argument("--table", choices=list(TABLES), default="ramp")
    parser.add_argument("--size", type=size_arg, default=(512, 512), help="WxH")
    parser.add_argument("--unit-distance-1", action="store_true",
                        help="VTK's default opacity unit distance: a fainter picture than ours")
    args = parser.parse_args()
    unit = 1.0 if args.unit_distance_1 else STEP
    unknown = [s for s in args.scenes if s not in SCENES]
    if unknown:
        parser.error(f"unknown scene {unknown[0]} (scenes: {', '.join(SCENES)})")
    if args.volume:
        report(args.volume,
               render_ms(np.load(args.volume), args.table, args.frames, args.size,
                         unit_distance=unit), unit)
        return
    for scene in args.scenes or list(SCENES):
        volume_of, table, shade, mip = SCENES[scene]
        report(scene, render_ms(volume_of(), table, args.frames, args.size, shade=shade,
                                mip=mip, unit_distance=unit), unit)


if __name__ == "__main__":
    main()
