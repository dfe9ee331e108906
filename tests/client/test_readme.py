"""The README's Python example runs as printed, on the data it names."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_the_readme_example_renders_the_head(headless_program, tmp_path):
    text = (ROOT / "README.md").read_text()
    section = text[text.index("## Driving Cirrovex from Python"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    mri = re.search(r'load\("([^"]+)"\)', example).group(1)
    if not os.path.exists(mri):
        pytest.skip(f"{mri} is not installed (Debian's mricron-data)")
    env = {**os.environ, "CIRROVEX_PROGRAM": headless_program,
           "PYTHONPATH": str(ROOT / "client")}
    env.pop("DISPLAY", None)
    r = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env,
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    head = np.asarray(Image.open(tmp_path / "head.png"))
    # The head fills a good part of a black picture.
    assert head.shape == (512, 512, 3)
    assert 0.1 < np.mean(head.max(axis=2) > 40) < 0.9
