"""VTK's CPU ray caster (vtkFixedPointVolumeRayCastMapper) on the frame that
render_bench times: the same synthetic 256^3 volume, seen from (0, 0, 4) with
the start-up field of view, 512 x 512, sample distance 0.005, two threads.

Run under an X server (bench/render/run.sh starts Xvfb):
    /usr/bin/python3 bench/render/vtk_peer.py [frames]
"""
import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

N = 256
VIEW_ANGEL = 0.447832  # half the vertical field of view, radians


def synthetic():
    z, y, x = np.mgrid[:N, :N, :N]
    return (96 + (x * 3 + y * 5 + z * 7) % 160).astype(np.uint8)


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    data = synthetic()
    image = vtk.vtkImageData()
    image.SetDimensions(N, N, N)
    # Voxel centres span the cube from -1 to 1, as in our object space.
    image.SetSpacing(2.0 / N, 2.0 / N, 2.0 / N)
    image.SetOrigin(-1 + 1.0 / N, -1 + 1.0 / N, -1 + 1.0 / N)
    scalars = numpy_support.numpy_to_vtk(data.ravel(), deep=True,
                                         array_type=vtk.VTK_UNSIGNED_CHAR)
    image.GetPointData().SetScalars(scalars)

    # The shape of the default transfer function, black to white between a
    # quarter and three quarters, with opacity kept low enough that no ray
    # reaches VTK's early-termination threshold: like our kernel, VTK then
    # takes every sample of every ray, and the two do the same work.
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(0.25 * 255, 0.0)
    opacity.AddPoint(0.75 * 255, 0.05)
    opacity.AddPoint(255, 0.05)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(0.25 * 255, 0, 0, 0)
    colour.AddRGBPoint(0.75 * 255, 1, 1, 1)
    colour.AddRGBPoint(255, 1, 1, 1)
    prop = vtk.vtkVolumeProperty()
    prop.SetScalarOpacity(opacity)
    prop.SetColor(colour)
    prop.SetInterpolationTypeToLinear()
    prop.ShadeOff()

    mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    mapper.SetInputData(image)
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
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()} fixed-point ray caster, 2 threads: "
          f"median {statistics.median(times):.1f} ms per frame")


if __name__ == "__main__":
    main()
