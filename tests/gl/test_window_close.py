"""Closing the viewer with the window manager's close button: freeglut
destroys the window's OpenGL context before the process ends, so the pixel
buffer must be released from the close callback, not at exit."""
import subprocess

import numpy as np
import pytest

from xwindow import close_window, find_window, has_display, window_exists

pytestmark = pytest.mark.skipif(not has_display(), reason="needs an X server")


def test_close_button_ends_the_viewer_cleanly(build_dir, tmp_path):
    np.save(tmp_path / "ball.npy", np.full((16, 16, 16), 120, np.uint8))
    proc = subprocess.Popen([str(build_dir / "cirrovex-view"), "--volume", tmp_path / "ball.npy",
                             "--size", "64x48"], stderr=subprocess.PIPE, text=True)
    try:
        close_window(find_window())
        _, err = proc.communicate(timeout=30)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert err == ""
    assert not window_exists()
