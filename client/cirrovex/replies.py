"""What the program answers, as Python values."""
import numpy as np

from .errors import CirrovexFailed, ProtocolError
from .expressions import head_name, symbol_name


class _Aborted:
    """The answer Abort[]: the call was interrupted or aborted. Its values were
    still applied. False in a boolean test."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "Aborted"

    def __bool__(self):
        return False


Aborted = _Aborted()


def _value(v):
    if isinstance(v, np.ndarray):
        return v.tolist()
    if isinstance(v, tuple):
        return [_value(x) for x in v]
    return v


def _rules(function, entry):
    if not isinstance(entry, tuple):
        raise ProtocolError(f"{function}: an entry is not a list of rules: {entry!r}")
    out = {}
    for rule in entry:
        if head_name(rule) != "Rule" or len(rule.args) != 2 or not isinstance(rule.args[0], str):
            raise ProtocolError(f"{function}: not a rule with a string key: {rule!r}")
        out[rule.args[0]] = _value(rule.args[1])
    return out


def decode(function, expr):
    """An integer stays an integer, Abort[] becomes `Aborted`, $Failed raises
    CirrovexFailed, and a list of rule lists becomes a list of dicts."""
    if isinstance(expr, int) and not isinstance(expr, bool):
        return expr
    if head_name(expr) == "Abort" and not expr.args:
        return Aborted
    if symbol_name(expr) == "$Failed":
        raise CirrovexFailed(function)
    if isinstance(expr, tuple):
        return [_rules(function, e) for e in expr]
    raise ProtocolError(f"{function}: unexpected answer {expr!r}")
