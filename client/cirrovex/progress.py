"""Progress bars for the waits a user notices: a movie's frames, and a large
call (a volume) going to the program and the program taking it in. tqdm's
bar (the notebook's own widget in Jupyter) when tqdm is installed; without
it, none."""
from __future__ import annotations

import sys
import time
from typing import Any, Optional

# Calls smaller than this go out in one piece, without a bar.
LARGE_CALL = 16 << 20
# A large call goes out in pieces of this size, so the bar moves.
PIECE = 1 << 20
# A wait shorter than this shows no bar at all.
DELAY = 0.5


def bar(total: Optional[int], what: str, unit: str = "frame", delay: float = 0.0) -> Any:
    """tqdm's bar, or None without tqdm."""
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    bytes_ = unit == "B"
    options = dict(total=total, desc=what, unit=unit, unit_scale=bytes_,
                   unit_divisor=1024 if bytes_ else 1000, leave=False)
    if delay <= 0:
        return tqdm(**options)
    try:
        return tqdm(delay=delay, **options)
    except TypeError:  # a tqdm before 4.60 knows no delay: the bar shows at once
        return tqdm(**options)


def interactive() -> bool:
    """Someone is watching: the standard error stream is a terminal, or the
    code runs in a Jupyter kernel."""
    shell = sys.modules.get("IPython")
    if shell is not None and "ipykernel" in sys.modules:
        try:
            ip = shell.get_ipython()
            if ip is not None and getattr(ip, "kernel", None) is not None:
                return True
        except Exception:  # an IPython without a shell: no kernel either
            pass
    try:
        return sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def wanted(setting: Optional[bool]) -> bool:
    """A session's `progress` setting: None follows interactive()."""
    return interactive() if setting is None else bool(setting)


class CallProgress:
    """The bar of one large call: the bytes sent, then the wait for the
    answer while the program takes the call in."""

    def __init__(self, name: str, total: int) -> None:
        self.name = name
        self.bar = bar(total, f"{name}: sending", unit="B", delay=DELAY)
        self.start = time.monotonic()

    def sent(self, n: int) -> None:
        if self.bar is not None:
            self.bar.update(n)

    def waiting(self) -> None:
        if self.bar is not None:
            self.bar.set_description(f"{self.name}: the program takes it in", refresh=False)
            self.tick()

    def tick(self) -> None:
        """While the client waits: the bar shows once the wait is long."""
        if self.bar is not None and time.monotonic() - self.start >= DELAY:
            self.bar.refresh()

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
            self.bar = None
