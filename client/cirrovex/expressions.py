"""Looking at decoded WXF expressions (wolframclient's Python forms)."""
from wolframclient.language.expression import WLFunction, WLSymbol


def symbol_name(expr):
    """The name of a symbol without its context, or None."""
    if isinstance(expr, WLSymbol):
        return expr.name.rsplit("`", 1)[-1]
    return None


def head_name(expr):
    """The name of a function's head without its context, or None."""
    if isinstance(expr, WLFunction):
        return symbol_name(expr.head)
    return None
