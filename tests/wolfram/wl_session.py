"""A Mathics3 session with the paclet loaded, and Python values written as
Wolfram Language input."""


def wl(x):
    """A Python value (nested lists, numbers, strings, bytes) as input text."""
    if isinstance(x, (bytes, bytearray)):
        return "{" + ",".join(str(b) for b in x) + "}"
    if isinstance(x, bool):
        return "True" if x else "False"
    if isinstance(x, int):
        return str(x)
    if isinstance(x, float):
        return repr(x).replace("e", "*^")
    if isinstance(x, str):
        return '"' + x.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if hasattr(x, "tolist"):
        return wl(x.tolist())
    return "{" + ",".join(wl(v) for v in x) + "}"


def lists(x):
    """Tuples as lists, system symbols by their short names (None for None)."""
    if isinstance(x, (tuple, list)):
        return [lists(v) for v in x]
    if isinstance(x, str) and x.startswith("System`"):
        return None if x == "System`None" else x[len("System`"):]
    return x


class Session:
    def __init__(self, extra_builtins=(), extra_files=()):
        import sys

        import mathics_layer

        # Mathics3 raises the interpreter's limit on digits in int/str
        # conversions as it evaluates; other tests in the process rely on it.
        self.digits = sys.get_int_max_str_digits()
        self.mathics = mathics_layer.session(extra_builtins, extra_files)

    def __call__(self, text):
        """Evaluates text; gives its value as Python data."""
        return lists(self.raw(text).to_python(string_quotes=False))

    def raw(self, text):
        import sys

        try:
            return self.mathics.evaluate(text)
        finally:
            sys.set_int_max_str_digits(self.digits)

    def messages(self):
        return [str(m) for m in self.mathics.evaluation.out]
