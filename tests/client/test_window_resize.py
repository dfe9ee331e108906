"""A window resized by a call while it draws its first frame, end to end:
the real window under X shows the new size's frame without being asked
again (it stayed black until the next event)."""
import os

import numpy as np
import pytest

import cirrovex

HEAD = "/usr/share/mricron/templates/ch2.nii.gz"


@pytest.mark.skipif(not os.path.exists(HEAD), reason="mricron-data's head MRI is not installed")
def test_a_resize_right_after_the_volume_is_drawn_without_another_call(program, window_of):
    with cirrovex.show(HEAD, tf="mr-t1", program=program, backend="cpu", timeout=60) as cv:
        assert cv.set_window_size(240, 200) == 1
        window = window_of(cv.process)
        # No call until the window shows a picture of the new size: a call
        # would ask for a frame itself.
        shot = window.shows(lambda s: s.shape[:2] == (200, 240) and s.any(), timeout=10)
        assert shot.shape[:2] == (200, 240) and shot.any(), "the resized window stayed black"
        # The frame, but for the patient's sides at the window's edges.
        middle = cv.frame()[40:-40, 40:-40, :3]
        shot = window.shows(lambda s: np.array_equal(s[40:-40, 40:-40], middle))
        assert np.array_equal(shot[40:-40, 40:-40], middle)
