"""Reading volumes as scanners and microscopes write them: DICOM series,
TIFF stacks and raw files, each with the spacing it used and where it came
from, on small files written here."""
import subprocess
import sys
import warnings

import numpy as np
import pytest

import cirrovex

pydicom = pytest.importorskip("pydicom")
tifffile = pytest.importorskip("tifffile")

from pydicom.dataset import FileMetaDataset  # noqa: E402
from pydicom.uid import ExplicitVRLittleEndian, generate_uid  # noqa: E402

SERIES = generate_uid()


def dicom_slice(path, position, pixels, *, series=SERIES, slope=1.0, intercept=0.0,
                orientation=(1, 0, 0, 0, 1, 0), spacing=(0.5, 0.75)):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"   # CT image storage
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = pydicom.Dataset()
    ds.file_meta = meta
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.SeriesInstanceUID = series
    ds.ImagePositionPatient = [float(v) for v in position]
    ds.ImageOrientationPatient = [float(v) for v in orientation]
    ds.PixelSpacing = list(spacing)
    ds.RescaleSlope, ds.RescaleIntercept = slope, intercept
    ds.Rows, ds.Columns = pixels.shape
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit, ds.PixelRepresentation = 15, 0
    ds.PixelData = pixels.astype("<u2").tobytes()
    ds.save_as(path, enforce_file_format=True)


@pytest.fixture
def stored():
    return np.random.default_rng(5).integers(0, 4000, (5, 4, 3)).astype(np.uint16)


def write_series(folder, stored, positions, **kw):
    folder.mkdir(exist_ok=True)
    # File names in an order other than the positions': sorting is by position.
    for n, (z, pixels) in enumerate(zip(positions, stored)):
        dicom_slice(folder / f"im{(7 * n) % len(stored)}.dcm", (-10, 20, z), pixels, **kw)
    return folder


def test_a_dicom_series_is_sorted_by_position_and_read_in_real_units(tmp_path, stored):
    positions = [30.0, 27.5, 32.5, 25.0, 35.0]          # 2.5 mm apart, shuffled
    folder = write_series(tmp_path / "ct", stored, positions, slope=0.5, intercept=-1024)
    (folder / "notes.txt").write_text("not DICOM")
    volume = cirrovex.load(folder)
    order = np.argsort(positions)
    assert volume.data.shape == (5, 4, 3) and volume.data.dtype == np.float32
    assert np.allclose(volume.data, stored[order] * 0.5 - 1024)
    data, spacing = volume
    assert spacing == (2.5, 0.5, 0.75) and volume.spacing_source == "dicom headers"
    # Slices along +z (LPS and RAS agree), rows down the columns' cosine
    # (+y in LPS, -y in RAS), columns along the rows' (+x LPS, -x RAS); the
    # orientation's columns are the renderer's x (columns), y (rows), z.
    assert np.allclose(volume.orientation, [[-1, 0, 0], [0, -1, 0], [0, 0, 1]])
    # One file names its series; a whole slope keeps integers.
    write_series(tmp_path / "whole", stored, positions, intercept=-1024)
    one = cirrovex.load(tmp_path / "whole" / "im0.dcm")
    assert one.data.dtype == np.int16 and np.array_equal(one.data, stored[order].astype(int) - 1024)


def test_dicom_slices_sort_along_the_normal_of_a_tilted_series(tmp_path, stored):
    # Sagittal: rows along +y, columns along -z, so the normal is -x.
    positions = [(x, 0, 0) for x in (4.0, 0.0, 2.0, -2.0, 6.0)]
    (tmp_path / "sag").mkdir()
    for n, (p, pixels) in enumerate(zip(positions, stored)):
        dicom_slice(tmp_path / "sag" / f"{n}.dcm", p, pixels, orientation=(0, 1, 0, 0, 0, -1))
    volume = cirrovex.load(tmp_path / "sag")
    xs = np.array([p[0] for p in positions])
    assert np.array_equal(volume.data, stored[np.argsort(-xs)].astype(np.int16))
    assert volume.spacing[0] == 2.0


@pytest.mark.parametrize("case, message", [
    ("gap", "incomplete DICOM series.*1 slice"),
    ("two series", "mixed DICOM series.*2 series"),
    ("sizes", "mixed DICOM series.*image size"),
    ("orientation", "mixed DICOM series.*orientation"),
    ("same place", "mixed DICOM series.*same position"),
    ("uneven", "not evenly spaced"),
    ("empty", "no DICOM images"),
])
def test_a_mixed_or_incomplete_dicom_series_is_refused(tmp_path, stored, case, message):
    folder = tmp_path / "s"
    positions = [0.0, 2.0, 4.0, 6.0, 8.0]
    if case == "gap":
        positions = [0.0, 2.0, 4.0, 8.0, 10.0]
    elif case == "same place":
        positions = [0.0, 2.0, 2.0, 4.0, 6.0]
    elif case == "uneven":
        positions = [0.0, 2.0, 4.0, 5.0, 7.0]
    if case == "empty":
        folder.mkdir()
        (folder / "a.txt").write_text("x")
    else:
        write_series(folder, stored, positions)
    if case == "two series":
        dicom_slice(folder / "other.dcm", (-10, 20, 10), stored[0], series=generate_uid())
    elif case == "sizes":
        dicom_slice(folder / "big.dcm", (-10, 20, 10), np.zeros((6, 6), np.uint16))
    elif case == "orientation":
        dicom_slice(folder / "turned.dcm", (-10, 20, 10), stored[0], orientation=(0, 1, 0, 1, 0, 0))
    with pytest.raises(cirrovex.CirrovexError, match=message):
        cirrovex.load(folder)
    if case == "two series":      # series= picks one
        assert cirrovex.load(folder, series=SERIES).data.shape == (5, 4, 3)


def test_tiff_stacks_take_their_spacing_from_imagej_or_ome_metadata(tmp_path, stored):
    tifffile.imwrite(tmp_path / "ij.tif", stored, imagej=True, resolution=(1 / 0.5, 1 / 0.25),
                     metadata={"spacing": 2.0, "unit": "um", "axes": "ZYX"})
    tifffile.imwrite(tmp_path / "ome.ome.tif", stored, ome=True, photometric="minisblack",
                     metadata={"axes": "ZYX", "PhysicalSizeX": 0.5, "PhysicalSizeY": 0.25,
                               "PhysicalSizeZ": 0.002, "PhysicalSizeZUnit": "mm"})
    for name, source in [("ij.tif", "imagej metadata"), ("ome.ome.tif", "ome metadata")]:
        volume = cirrovex.load(tmp_path / name)
        assert np.array_equal(volume.data, stored), name
        assert np.allclose(volume.spacing, (2.0, 0.25, 0.5)) and volume.spacing_source == source
    # A folder of single images, in name order (10 after 9), without spacing.
    (tmp_path / "seq").mkdir()
    for n in range(len(stored)):
        tifffile.imwrite(tmp_path / "seq" / f"z{n + 8}.tif", stored[n])
    with pytest.warns(cirrovex.SpacingWarning):
        volume = cirrovex.load(tmp_path / "seq")
    assert np.array_equal(volume.data, stored) and volume.spacing_source == "default"
    tifffile.imwrite(tmp_path / "rgb.tif", np.zeros((4, 5, 3), np.uint8), photometric="rgb")
    with pytest.raises(cirrovex.CirrovexError, match="not a stack of grey images"):
        cirrovex.load(tmp_path / "rgb.tif")


def test_raw_files_and_npy_need_a_spacing_or_warn_once(tmp_path, stored):
    stored.astype(">u2").tofile(tmp_path / "v.raw")
    volume = cirrovex.load(tmp_path / "v.raw", shape=(5, 4, 3), dtype=">u2", spacing=(3, 1, 1))
    assert np.array_equal(volume.data, stored) and volume.spacing == (3.0, 1.0, 1.0)
    assert volume.spacing_source == "argument"
    np.save(tmp_path / "v.npy", stored)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for _ in range(2):
            assert cirrovex.load(tmp_path / "v.npy").spacing_source == "default"
    assert [type(w.message) for w in caught] == [cirrovex.SpacingWarning]
    for kw, message in [({}, "needs shape="), ({"shape": (5, 4, 4), "dtype": "u2"}, "needs 160"),
                        ({"shape": (5, 4)}, "three positive sizes"),
                        ({"shape": (5, 4, 3), "dtype": "u2", "spacing": (1, 0, 1)},
                         "three positive numbers")]:
        with pytest.raises(cirrovex.CirrovexError, match=message):
            cirrovex.load(tmp_path / "v.raw", **kw)


def test_each_reader_names_its_missing_extra(tmp_path, stored, monkeypatch):
    write_series(tmp_path / "ct", stored, [0, 1, 2, 3, 4])
    tifffile.imwrite(tmp_path / "s.tif", stored, photometric="minisblack")
    monkeypatch.setitem(sys.modules, "pydicom", None)
    monkeypatch.setitem(sys.modules, "tifffile", None)
    for path, extra in [(tmp_path / "ct", "cirrovex\\[dicom\\]"),
                        (tmp_path / "s.tif", "cirrovex\\[tiff\\]")]:
        with pytest.raises(cirrovex.CirrovexError, match=extra):
            cirrovex.load(path)


def test_view_takes_the_same_paths(fake_program, tmp_path, stored, monkeypatch):
    monkeypatch.setenv("CIRROVEX_PROGRAM", fake_program)
    monkeypatch.setenv("FAKE_MODES", "1")  # show() sets the preset's mode
    monkeypatch.delenv("DISPLAY", raising=False)
    write_series(tmp_path / "ct", stored, [0, 1, 2, 3, 4])
    stored.astype("<u2").tofile(tmp_path / "v.raw")
    for args in [(tmp_path / "ct",), (tmp_path / "v.raw", "--shape", "5,4,3", "--dtype", "<u2",
                                      "--spacing", "2,1,1")]:
        r = subprocess.run([sys.executable, "-m", "cirrovex", "view", *map(str, args), "--png",
                            tmp_path / "v.png"], capture_output=True, text=True, timeout=120)
        assert r.returncode == 0 and (tmp_path / "v.png").exists(), r.stderr
        (tmp_path / "v.png").unlink()
    r = subprocess.run([sys.executable, "-m", "cirrovex", "view", tmp_path / "v.raw", "--png",
                        tmp_path / "v.png"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 1 and "needs shape=" in r.stderr
