"""A Mathics3 session with the paclet loaded, shared by the module's tests
(starting one takes seconds), and Python values written as Wolfram Language."""
import sys

import pytest

sys.path.insert(0, __import__("os").path.dirname(__file__))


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
        import mathics_layer

        self.mathics = mathics_layer.session(extra_builtins, extra_files)

    def __call__(self, text):
        """Evaluates text; gives its value as Python data."""
        return lists(self.mathics.evaluate(text).to_python(string_quotes=False))

    def raw(self, text):
        return self.mathics.evaluate(text)

    def messages(self):
        return [str(m) for m in self.mathics.evaluation.out]


@pytest.fixture(scope="module")
def paclet():
    pytest.importorskip("mathics")
    return Session()


@pytest.fixture(scope="module")
def program_definitions(build_dir):
    """The definitions the real program installs with --extended, as the
    Python client reads them: pattern, argument names, index and usage."""
    import cirrovex

    program = build_dir / "cirrovex"
    if not program.exists():
        pytest.skip(f"no {program}")
    with cirrovex.launch(str(program), window=False) as cv:
        return list(cv.definitions.values())
