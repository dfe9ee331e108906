"""What the program answers, as Python values."""
from __future__ import annotations

from typing import Any, Callable, Dict

import numpy as np

from .errors import CirrovexFailed, ProtocolError
from .expressions import head_name, symbol_name


class _Aborted:
    """The answer Abort[]: the call was interrupted or aborted. Its values were
    still applied. False in a boolean test."""

    _instance = None

    def __new__(cls) -> "_Aborted":
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "Aborted"

    def __bool__(self) -> bool:
        return False


Aborted = _Aborted()


def _value(v: Any) -> Any:
    """Arrays and lists as nested Python lists; symbols as their names."""
    if isinstance(v, np.ndarray):
        return v.tolist()
    if isinstance(v, list):
        return [_value(x) for x in v]
    if symbol_name(v) is not None:
        return symbol_name(v)
    return v


def rules(function: str, entry: Any) -> Dict[str, Any]:
    """A list of Rule["key", value] as a dict, in the order sent."""
    if not isinstance(entry, list):
        raise ProtocolError(f"{function}: an answer is not a list of rules: {entry!r}")
    out = {}
    for rule in entry:
        if head_name(rule) != "Rule" or len(rule.args) != 2 or not isinstance(rule.args[0], str):
            raise ProtocolError(f"{function}: not a rule with a string key: {rule!r}")
        out[rule.args[0]] = _value(rule.args[1])
    return out


def decode(function: str, expr: Any) -> Any:
    """An integer stays an integer, Abort[] becomes `Aborted`, $Failed raises
    CirrovexFailed; anything else is left to the caller's own reading."""
    if head_name(expr) == "Abort" and not expr.args:
        return Aborted
    if symbol_name(expr) == "$Failed":
        raise CirrovexFailed(function)
    return expr


def success(function: str, expr: Any) -> Any:
    """The answer of a call that sets something: its success integer."""
    if isinstance(expr, int) and not isinstance(expr, bool) or expr is Aborted:
        return expr
    raise ProtocolError(f"{function}: unexpected answer {expr!r}")


def devices(function: str, expr: Any) -> Any:
    """One dict of properties per device."""
    if isinstance(expr, list):
        return [rules(function, e) for e in expr]
    return success(function, expr)


def frame(function: str, expr: Any) -> Any:
    """The {h, w, 4} array of bytes, top row first."""
    if (isinstance(expr, np.ndarray) and expr.dtype == np.uint8 and expr.ndim == 3
            and expr.shape[2] == 4):
        return expr
    if expr is Aborted:
        return expr
    shape = getattr(expr, "shape", None)
    raise ProtocolError(f"{function}: expected an h x w x 4 array of bytes, got "
                        + (f"an array of shape {shape}" if shape is not None else repr(expr)[:80]))


def state(function: str, expr: Any) -> Any:
    """The list of rules as a dict: reals as floats, vectors as lists, True
    and False as bools, strings as they are."""
    if expr is Aborted:
        return expr
    return rules(function, expr)


# How the answer of each function is read; any other answers an integer.
READERS: Dict[str, Callable[[str, Any], Any]] = {"CUDADeviceProperties": devices, "GetFrame": frame, "GetState": state}


def read(function: str, expr: Any) -> Any:
    return READERS.get(function, success)(function, decode(function, expr))

