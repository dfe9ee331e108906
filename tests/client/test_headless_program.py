"""cirrovex-headless: the server without a window needs no X11, OpenGL, GLUT
or GLEW. Its libraries, a frame driven through it in a root where only its
own libraries exist, and the client choosing it for launch(window=False)."""
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import cirrovex

# What a machine without a display or OpenGL lacks.
WINDOW_LIBRARIES = re.compile(r"lib(X11|xcb|GL|GLX|OpenGL|EGL|GLU|glut|GLEW)\b[^ ]*\.so")


@pytest.fixture(scope="module")
def headless(build_dir):
    path = build_dir / "cirrovex-headless"
    if not path.exists():
        pytest.skip(f"{path} not built")
    return path


def libraries(program):
    """Every shared library the program loads, its dependencies' included."""
    out = subprocess.run(["ldd", str(program)], capture_output=True, text=True, check=True).stdout
    return re.findall(r"(/\S+\.so[.\d]*)", out)


def scene(session):
    session.set_window_size(40, 30)
    z, y, x = np.mgrid[:12, :12, :12]
    session.submit_byte_volume(((x + 2 * y + 3 * z) * 4 % 256).astype(np.uint8))
    session.set_view(rotation=(20, 30, 0))
    return session.frame()


def test_it_links_no_window_library_and_renders_where_none_exists(headless, build_dir, tmp_path):
    found = libraries(headless)
    assert found and not [p for p in found if WINDOW_LIBRARIES.search(os.path.basename(p))]
    assert [p for p in libraries(build_dir / "cirrovex") if WINDOW_LIBRARIES.search(p)], \
        "the windowed program should be the one with them (or the pattern is wrong)"
    # A root holding the program and copies of its libraries, nothing else:
    # libGL and the rest cannot be found there even by a dlopen.
    root = tmp_path / "root"
    for lib in found:
        (root / lib.lstrip("/")).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(lib, root / lib.lstrip("/"))
    shutil.copy(headless, root / "cirrovex-headless")
    enter = next((cmd for cmd in (["chroot"], ["unshare", "-r", "chroot"])
                  if shutil.which(cmd[0]) and subprocess.run(
                      [*cmd, str(root), "/cirrovex-headless", "-linkname", "x"],
                      capture_output=True).returncode == 1), None)
    if enter is None:
        pytest.skip("cannot enter a root of its own here (chroot needs privileges)")
    wrapper = tmp_path / "in-root"
    wrapper.write_text(f'#!/bin/sh\nexec {" ".join(enter)} "{root}" /cirrovex-headless "$@"\n')
    wrapper.chmod(0o755)
    env = {"DISPLAY": ""}
    with cirrovex.launch(str(wrapper), window=False, backend="cpu", env=env, timeout=60) as cv:
        alone = scene(cv)
        assert cv.state()["WindowSize"] == [40, 30]
    with cirrovex.launch(str(build_dir / "cirrovex"), window=False, backend="cpu", env=env,
                         timeout=60) as cv:
        assert np.array_equal(alone, scene(cv))
    assert alone[..., :3].any()


def test_launch_without_a_window_takes_the_headless_program_beside_cirrovex(
        headless, build_dir, monkeypatch, tmp_path):
    monkeypatch.setenv("CIRROVEX_PROGRAM", str(build_dir / "cirrovex"))
    monkeypatch.delenv("DISPLAY", raising=False)
    with cirrovex.launch(window=False, backend="cpu", timeout=60) as cv:
        assert cv.process.args[0] == str(headless)
        assert scene(cv).shape == (30, 40, 4)
    # Where there is none beside it, cirrovex itself serves with --headless.
    alone = tmp_path / "cirrovex"
    shutil.copy(build_dir / "cirrovex", alone)
    monkeypatch.setenv("CIRROVEX_PROGRAM", str(alone))
    with cirrovex.launch(window=False, backend="cpu", timeout=60) as cv:
        assert cv.process.args[:2] == [str(alone), "--headless"]
