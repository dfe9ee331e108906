"""Symbolic expressions as the link carries them, in plain Python.

Numbers, strings and byte strings stay Python values, List[...] becomes a
Python list, arrays become NumPy arrays and associations dicts; only symbols
and other function calls need the two small types below.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Optional, Tuple


@dataclass(frozen=True)
class Symbol:
    """A symbol, with its context if it was sent with one ("System`True")."""

    name: str

    @property
    def short_name(self) -> str:
        return self.name.rsplit("`", 1)[-1]

    def __repr__(self) -> str:
        return self.name


@dataclass(frozen=True)
class Function:
    """head[args...]; a head that is a symbol is the usual case."""

    head: Any
    args: Tuple[Any, ...] = ()

    def __repr__(self) -> str:
        return f"{self.head!r}[{', '.join(map(repr, self.args))}]"


class _Head:
    """`call.Name(a, b)` builds Function(Symbol("Name"), (a, b))."""

    def __getattr__(self, name: str):
        return lambda *args: Function(Symbol(name), args)


call = _Head()


def symbol_name(expr: Any) -> Optional[str]:
    """The name of a symbol without its context, or None."""
    return expr.short_name if isinstance(expr, Symbol) else None


def head_name(expr: Any) -> Optional[str]:
    """The name of a function's head without its context, or None."""
    return symbol_name(expr.head) if isinstance(expr, Function) else None
