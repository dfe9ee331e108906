"""The bytes cirrovex-view and cirrovex-frame make of volume files: the table
that the client's reader follows too."""
import subprocess

import numpy as np
import pytest

from volume_cases import CASES, IDS, write_case


@pytest.mark.parametrize("case", CASES, ids=IDS)
def test_tools_make_the_tables_bytes(case, build_dir, tmp_path):
    path, window, expected = write_case(case, tmp_path), case[2], case[3]
    out = tmp_path / "bytes"
    args = [str(build_dir / "tests/tools/volume_bytes"), str(path), str(out)]
    r = subprocess.run(args + ([repr(float(v)) for v in window] if window else []),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["1", "1", str(len(expected))]
    assert np.fromfile(out, np.uint8).tolist() == expected
