"""`cmake --install` puts the paclet beside the program, where the paclet's
own search for the program (three directories up, then bin/) finds it."""
import pathlib
import subprocess

PACLET = pathlib.Path(__file__).resolve().parents[2] / "wolfram" / "Cirrovex"


def test_install_puts_the_paclet_beside_the_program(build_dir, tmp_path):
    r = subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(tmp_path)],
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    installed = tmp_path / "share" / "cirrovex" / "Cirrovex"
    for f in PACLET.rglob("*.wl"):
        assert (installed / f.relative_to(PACLET)).read_bytes() == f.read_bytes()
    # findProgram's first place: ParentDirectory[paclet, 3]/bin/cirrovex.
    assert (installed.parents[2] / "bin" / "cirrovex").is_file()
