"""The client as a user outside the checkout gets it: a wheel installed into a
fresh virtual environment next to nothing but NumPy, and the program
installed with `cmake --install`, found on PATH."""
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

CLIENT = pathlib.Path(__file__).resolve().parents[2] / "client"

SCRIPT = textwrap.dedent("""
    import pathlib, numpy as np, cirrovex
    print("module", pathlib.Path(cirrovex.__file__).parent)
    print("program", cirrovex.find_program())
    try:
        with cirrovex.launch(window=False, backend="cpu", timeout=60) as cv:
            cv.set_window_size(32, 24)
            cv.submit_byte_volume(np.full((8, 8, 8), 200, np.uint8))
            print("frame", cv.frame().shape)
            print("server", cv.process.args[0])
    except cirrovex.CirrovexError as e:
        # A program that does not serve without a window yet was still found
        # and started: its install handshake was read.
        assert "does not serve without a window" in str(e), e
        print("frame none")
        print("server none")
""")


def run(cmd, **kw):
    r = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=600, **kw)
    assert r.returncode == 0, f"{cmd}:\n{r.stdout}\n{r.stderr}"
    return r.stdout


def test_a_fresh_environment_installs_the_client_and_finds_the_installed_program(
        build_dir, tmp_path):
    if not (build_dir / "cmake_install.cmake").exists():
        pytest.skip(f"{build_dir} has no install rules")
    prefix, venv, wheels = tmp_path / "prefix", tmp_path / "venv", tmp_path / "wheels"
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "CIRROVEX_PROGRAM", "DISPLAY", "VIRTUAL_ENV")}
    run(["cmake", "--install", build_dir, "--prefix", prefix])
    assert {p.name for p in (prefix / "bin").iterdir()} >= {"cirrovex", "cirrovex-headless",
                                                            "cirrovex-frame", "cirrovex-view"}
    # The wheel is built here, offline; the fresh environment gets NumPy from
    # the package index and then the client with no index at all, so that a
    # dependency beyond NumPy would fail the install.
    # (From a copy, so that the build leaves nothing in the checkout.)
    source = shutil.copytree(CLIENT, tmp_path / "client", ignore=shutil.ignore_patterns(
        "build", "*.egg-info", "__pycache__"))
    run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "--no-build-isolation",
         "-w", wheels, source], env=env)
    run([sys.executable, "-m", "venv", venv])
    pip = [venv / "bin" / "python", "-m", "pip", "-q", "--disable-pip-version-check"]
    if subprocess.run([*pip, "install", "numpy"], capture_output=True, timeout=600,
                      env=env).returncode:
        pytest.skip("NumPy cannot be installed from the package index here")
    run([*pip, "install", "--no-index", "--find-links", wheels, "cirrovex"], env=env)
    env["PATH"] = f"{prefix / 'bin'}:/usr/bin:/bin"
    out = dict(line.split(" ", 1) for line in run(
        [venv / "bin" / "python", "-c", SCRIPT], cwd=tmp_path, env=env).splitlines())
    module = pathlib.Path(out["module"])
    assert module.is_relative_to(venv) and (module / "py.typed").exists()
    assert out["program"] == str(prefix / "bin" / "cirrovex")
    assert out["frame"] in ("(24, 32, 4)", "none")
    # Without a window the server without X libraries, beside the program.
    assert out["server"] in (str(prefix / "bin" / "cirrovex-headless"), "none")
    assert "--spacing S0,S1,S2" in run([venv / "bin" / "python", "-m", "cirrovex", "view",
                                        "--help"], cwd=tmp_path, env=env)
