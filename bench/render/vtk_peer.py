"""VTK's CPU ray caster (vtkFixedPointVolumeRayCastMapper) on the frames that
render_bench times: the start-up view at 512 x 512, camera at distance 4 from
the centre of the volume's box (longest side 2), the start-up field of view,
sample distance 0.005 with automatic adjustment off, two threads.

  synthetic  the 256^3 volume of render_bench under the 256-entry ramp: in
             VTK, transparent black at 0 to opaque white at 255
  mri        ch2.nii.gz under the default transfer function's shape: black
             and transparent up to a quarter, white at three quarters, with
             the opacity scaled by the default density 0.05

Run under an X server (bench/render/run.sh starts one):
    /usr/bin/python3 bench/render/vtk_peer.py [frames] [scene ...]
"""
import gzip
import statistics
import struct
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

VIEW_ANGEL = 0.447832  # half the vertical field of view, radians
DENSITY = 0.05
MRI_PATH = "/usr/share/mricron/templates/ch2.nii.gz"


def synthetic(n=256):
    z, y, x = np.mgrid[:n, :n, :n]
    return (96 + (x * 3 + y * 5 + z * 7) % 160).astype(np.uint8)


def mri(path=MRI_PATH):
    """The voxels of an 8-bit NIfTI-1 file, indexed [z, y, x]."""
    raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    nx, ny, nz = struct.unpack("<3h", raw[42:48])
    offset = int(struct.unpack("<f", raw[108:112])[0])
    data = np.frombuffer(raw, dtype=np.uint8, count=nx * ny * nz, offset=offset)
    return data.reshape(nz, ny, nx)


def image_of(data):
    nz, ny, nx = data.shape
    longest = max(data.shape)
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    # Voxel centres as in our object space: the longest side spans -1 to 1.
    spacing = 2.0 / longest
    image.SetSpacing(spacing, spacing, spacing)
    image.SetOrigin(*[(-n + 1) / longest for n in (nx, ny, nz)])
    scalars = numpy_support.numpy_to_vtk(data.ravel(), deep=True,
                                         array_type=vtk.VTK_UNSIGNED_CHAR)
    image.GetPointData().SetScalars(scalars)
    return image


def ramp_property():
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(255, 1.0)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(255, 1, 1, 1)
    return opacity, colour


def default_table_property():
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(0.25 * 255, 0.0)
    opacity.AddPoint(0.75 * 255, DENSITY)
    opacity.AddPoint(255, DENSITY)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(0.25 * 255, 0, 0, 0)
    colour.AddRGBPoint(0.75 * 255, 1, 1, 1)
    colour.AddRGBPoint(255, 1, 1, 1)
    return opacity, colour


SCENES = {
    "synthetic": (synthetic, ramp_property),
    "mri": (mri, default_table_property),
}


def median_ms(scene, frames):
    volume_of, property_of = SCENES[scene]
    opacity, colour = property_of()
    prop = vtk.vtkVolumeProperty()
    prop.SetScalarOpacity(opacity)
    prop.SetColor(colour)
    prop.SetInterpolationTypeToLinear()
    prop.ShadeOff()

    mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    mapper.SetInputData(image_of(volume_of()))
    mapper.SetAutoAdjustSampleDistances(0)
    mapper.SetSampleDistance(0.005)
    mapper.SetNumberOfThreads(2)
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
    camera.SetViewAngle(np.degrees(2 * VIEW_ANGEL))
    renderer.ResetCameraClippingRange()
    window = vtk.vtkRenderWindow()
    window.SetSize(512, 512)
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)

    window.Render()  # warm up
    times = []
    for _ in range(frames):
        camera.Modified()
        volume.Modified()
        t0 = time.perf_counter()
        window.Render()
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    scenes = sys.argv[2:] or list(SCENES)
    for scene in scenes:
        print(f"VTK {vtk.vtkVersion.GetVTKVersion()} {scene}: "
              f"median {median_ms(scene, frames):.1f} ms per frame", flush=True)


if __name__ == "__main__":
    main()
