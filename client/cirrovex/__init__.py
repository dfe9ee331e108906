"""Drive the Cirrovex volume renderer from Python.

    import numpy as np, cirrovex
    with cirrovex.launch() as cv:
        cv.submit_byte_volume(np.random.randint(0, 256, (64, 64, 64), np.uint8))
        cv.submit_volume_motion([0, 0, 0, 0, 3, 0])
"""
from .definitions import FunctionDefinition
from .errors import (ArgumentError, CirrovexError, CirrovexFailed, LinkClosed, ProgramDied,
                     ProtocolError)
from .replies import Aborted
from .session import Cirrovex, default_program, launch

__all__ = [
    "launch", "Cirrovex", "default_program", "FunctionDefinition", "Aborted",
    "CirrovexError", "ArgumentError", "CirrovexFailed", "ProtocolError", "LinkClosed",
    "ProgramDied",
]
