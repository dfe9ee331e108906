"""Drive the Cirrovex volume renderer from Python.

    import cirrovex
    volume, spacing = cirrovex.load("head.nii.gz")
    with cirrovex.launch(window=False) as cv:      # no window, no X server
        cv.set_voxel_spacing(spacing)
        cv.submit_transfer_function(cirrovex.preset("mr-t1", cirrovex.value_window(volume)))
        cv.submit_byte_volume(cirrovex.to_bytes(volume))
        cv.save_png("head.png")

cirrovex.show(volume) does the same in one call and keeps the session open.
"""
from .data import SpacingWarning, Volume, load, to_bytes, value_window
from .definitions import FunctionDefinition
from .errors import (ArgumentError, CirrovexError, CirrovexFailed, LinkClosed, ProgramDied,
                     ProtocolError)
from .expressions import Function, Symbol
from .link_auth import LinkAuthError
from .orientation import VIEWS, upright, view_rotation
from .presets import PRESETS, preset
from .programs import ProgramNotFound, find_program
from .replies import Aborted
from .session import Cirrovex, default_program, launch
from .show import show

__version__ = "0.2.0"

__all__ = [
    "launch", "show", "Cirrovex", "find_program", "default_program", "FunctionDefinition",
    "Aborted", "load", "Volume", "SpacingWarning", "to_bytes", "value_window", "preset",
    "PRESETS", "VIEWS", "view_rotation", "upright", "Symbol",
    "Function", "CirrovexError", "ArgumentError", "CirrovexFailed", "ProtocolError",
    "LinkClosed", "LinkAuthError", "ProgramDied", "ProgramNotFound", "__version__",
]
