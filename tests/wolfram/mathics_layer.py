"""A Mathics3 session that can load the paclet: test-only stand-ins for the
Wolfram Language functions the package uses and Mathics3 lacks or does
differently. Each stand-in follows the function's documented behaviour for
the arguments the package gives it; docs/mathematica.md lists them. The
package itself is loaded unchanged.

Those that need Python are here (parsing in a context, and for the run with
the real program: processes, sockets and the binary serialization); the
others are Wolfram Language definitions in layer.wl.
"""
from __future__ import annotations

import pathlib
from typing import Any

HERE = pathlib.Path(__file__).resolve().parent
PACLET = HERE.parents[1] / "wolfram" / "Cirrovex"


def _builtins() -> list:
    from mathics.core.atoms import String
    from mathics.core.builtin import Builtin
    from mathics.core.expression import Expression
    from mathics.core.parser import MathicsSingleLineFeeder, parse
    from mathics_scanner.location import ContainerKind
    from mathics.core.symbols import Symbol
    from mathics.core.systemsymbols import SymbolFailed

    class HeldParse(Builtin):
        """ToExpression[s, InputForm, Hold] with symbols looked up in the
        $Context and $ContextPath in force (Mathics3's parser keeps its own
        context, which Block does not change)."""

        context = "CirrovexLayer`"
        name = "HeldParse"

        def eval(self, s, evaluation):
            "CirrovexLayer`HeldParse[s_String]"
            defs = evaluation.definitions
            context = Symbol("System`$Context").evaluate(evaluation)
            path = Symbol("System`$ContextPath").evaluate(evaluation)
            old_context, old_path = defs.get_current_context(), defs.get_context_path()
            try:
                defs.set_current_context(context.value)
                defs.set_context_path([p.value for p in path.elements])
                tree = parse(defs, MathicsSingleLineFeeder(s.value, ContainerKind.STREAM))
            except Exception:
                return SymbolFailed
            finally:
                defs.set_current_context(old_context)
                defs.set_context_path(old_path)
            if tree is None:
                return SymbolFailed
            return Expression(Symbol("System`Hold"), tree)

    class HeldExtract(Builtin):
        """Extract[expr, position, h]: the part wrapped in h unevaluated
        (Mathics3 has only the two-argument form)."""

        context = "CirrovexLayer`"
        name = "HeldExtract"
        attributes = 0

        def eval(self, expr, pos, h, evaluation):
            "CirrovexLayer`HeldExtract[expr_, pos_List, h_]"
            part = expr
            for p in pos.elements:
                i = p.value
                part = part.head if i == 0 else part.elements[i - 1]
            return Expression(h, part)

    from mathics.core.atoms import Integer
    from mathics.core.attributes import A_LISTABLE, A_PROTECTED

    def bitwise(name, op):
        def eval(self, m, n, evaluation):
            if m.value < 0 or n.value < 0:
                return None
            return Integer(op(m.value, n.value))
        eval.__doc__ = f"{name}[m_Integer, n_Integer]"
        return type(name, (Builtin,), {"context": "System`", "name": name,
                                       "attributes": A_LISTABLE | A_PROTECTED, "eval": eval,
                                       "__doc__": f"{name} of two non-negative integers, listable."})

    del String
    return [HeldParse, HeldExtract, bitwise("BitXor", lambda a, b: a ^ b),
            bitwise("BitOr", lambda a, b: a | b), bitwise("BitAnd", lambda a, b: a & b)]


def _byte_array_spans() -> None:
    """Part[bytes, i ;; j] gives a ByteArray (Mathics3 takes only single
    elements of one; a Part definition made in the language is taken for
    an assignment to a part)."""
    import functools

    from mathics.builtin.list import eol
    from mathics.core.atoms import ByteArray, Integer
    from mathics.core.systemsymbols import SymbolByteArray

    original = eol.Part.eval
    if getattr(original, "layer", False):
        return

    @functools.wraps(original)
    def eval(self, list, i, evaluation):
        indices = i.get_sequence()
        if (list.get_head() is SymbolByteArray and len(indices) == 1
                and indices[0].get_head_name() == "System`Span"):
            ends = indices[0].elements
            n = len(list.value)
            start = ends[0].value if isinstance(ends[0], Integer) else 1
            stop = ends[1].value if isinstance(ends[1], Integer) else n
            start, stop = (start + n + 1 if start < 0 else start), (stop + n + 1 if stop < 0 else stop)
            if 1 <= start <= stop + 1 and stop <= n:
                return ByteArray(bytes(list.value[start - 1:stop]))
        return original(self, list, i, evaluation)

    eval.layer = True
    eol.Part.eval = eval


def session(extra_builtins: list = (), extra_files: list = ()) -> Any:
    """A Mathics3 session with the stand-ins and the paclet loaded. Mathics3
    raises the interpreter's limit on digits in int/str conversions, which
    other tests in the same process rely on: it is put back."""
    import sys

    digits = sys.get_int_max_str_digits()
    try:
        return _session(extra_builtins, extra_files)
    finally:
        sys.set_int_max_str_digits(digits)


def _session(extra_builtins: list, extra_files: list) -> Any:
    from mathics.core.load_builtin import import_and_load_builtins

    _byte_array_spans()
    import_and_load_builtins()
    from mathics.session import MathicsSession

    s = MathicsSession()
    for cls in _builtins() + list(extra_builtins):
        cls(expression=False).contribute(s.definitions)
    for f in ["layer.wl", *extra_files]:
        s.evaluate(f'Get["{HERE / f}"]')
    s.evaluate(f'Get["{PACLET / "Kernel" / "Cirrovex.wl"}"]')
    return s
