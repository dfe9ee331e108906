"""PNG files of frames, written with zlib alone (no imaging package needed)."""
from __future__ import annotations

import os
import struct
import zlib
from typing import Union

import numpy as np


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode(pixels: np.ndarray) -> bytes:
    """The PNG of an (h, w, 3) or (h, w, 4) array of bytes, top row first."""
    a = np.asarray(pixels)
    if a.dtype != np.uint8 or a.ndim != 3 or a.shape[2] not in (3, 4) or 0 in a.shape:
        raise ValueError(f"a PNG needs an h x w x 3 or 4 array of bytes, got {a.dtype} {a.shape}")
    h, w, channels = a.shape
    # Each row starts with its filter type, 0 (none); zlib does the work.
    rows = np.zeros((h, 1 + w * channels), np.uint8)
    rows[:, 1:] = a.reshape(h, -1)
    header = struct.pack(">IIBBBBB", w, h, 8, 6 if channels == 4 else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + _chunk(b"IEND", b""))


def save(path: Union[str, os.PathLike], pixels: np.ndarray) -> None:
    with open(path, "wb") as f:
        f.write(encode(pixels))
