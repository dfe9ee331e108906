"""The functions a program installs: read from its install handshake.

The handshake is, per function, DefineExternal[pattern, arguments, index]
followed by a usage statement `Name::usage = "text"`, and at the end the
symbol End.
"""
import re
from dataclasses import dataclass

from .errors import ProtocolError
from .expressions import head_name, symbol_name

# More than a handshake has is a program that never says End.
MAX_EXPRESSIONS = 1000


@dataclass(frozen=True)
class FunctionDefinition:
    name: str            # e.g. "SubmitByteVolume"
    pattern: str         # the pattern it was defined with, as sent
    arguments: tuple     # names of the argument list, e.g. ("r", "g", "b")
    index: int           # the number calls are sent with
    usage: str           # the usage message text

    @property
    def arity(self):
        return len(self.arguments)


_NAME = re.compile(r"[A-Za-z$][A-Za-z0-9$]*")
_USAGE = re.compile(r'\A([A-Za-z$][A-Za-z0-9$]*)::usage = "(.*)"\Z', re.S)


def _argument_names(text):
    inner = text.strip()
    if not (inner.startswith("{") and inner.endswith("}")):
        raise ProtocolError(f"argument list {text!r} is not of the form {{ a, b }}")
    inner = inner[1:-1].strip()
    return tuple(a.strip() for a in inner.split(",")) if inner else ()


def _definition(expr, usage):
    pattern, arguments, index = expr.args
    if not (isinstance(pattern, str) and isinstance(arguments, str) and isinstance(index, int)):
        raise ProtocolError(f"malformed definition {expr!r}")
    name = _NAME.match(pattern)
    if not name:
        raise ProtocolError(f"pattern {pattern!r} does not start with a function name")
    match = _USAGE.match(usage) if isinstance(usage, str) else None
    if not match or match.group(1) != name.group(0):
        raise ProtocolError(f"expected the usage statement of {name.group(0)}, got {usage!r}")
    return FunctionDefinition(name.group(0), pattern, _argument_names(arguments), index,
                              match.group(2))


def read_definitions(next_expression):
    """Reads the handshake through `next_expression()` up to End; returns the
    definitions by name, in the order sent."""
    definitions = {}
    for _ in range(MAX_EXPRESSIONS):
        expr = next_expression()
        if symbol_name(expr) == "End":
            return definitions
        if head_name(expr) != "DefineExternal" or len(expr.args) != 3:
            raise ProtocolError(f"expected DefineExternal[...] or End, got {expr!r}")
        d = _definition(expr, next_expression())
        definitions[d.name] = d
    raise ProtocolError("the install handshake does not end")
