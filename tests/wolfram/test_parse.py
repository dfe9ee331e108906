"""Every Wolfram Language file of the paclet parses, with the parser of the
Mathics3 project (Mathics3 on PyPI; the parser needs no evaluator)."""
import pathlib

import pytest

parser = pytest.importorskip("mathics.core.parser.parser")
feed = pytest.importorskip("mathics.core.parser.feed")

PACLET = pathlib.Path(__file__).resolve().parents[2] / "wolfram" / "Cirrovex"
FILES = sorted(PACLET.rglob("*.wl"))


def expressions(path):
    """The top-level expressions of the file, each as the parser's tree;
    a syntax error raises."""
    found = []
    with open(path, encoding="utf-8") as f:
        feeder = feed.MathicsFileLineFeeder(f)
        while not feeder.empty():
            tree = parser.Parser().parse(feeder)
            if tree is not None:
                found.append(tree)
    return found


def test_the_paclet_has_its_files():
    names = {p.relative_to(PACLET).as_posix() for p in FILES}
    assert {"PacletInfo.wl", "Kernel/Cirrovex.wl"} <= names


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.relative_to(PACLET).as_posix())
def test_parses(path):
    assert expressions(path), f"{path} holds no expression"


def test_a_syntax_error_is_caught(tmp_path):
    """The check itself fails on a broken file, so a pass means something."""
    bad = tmp_path / "bad.wl"
    bad.write_text("f[x_] := Module[{y}, y = x;\n")
    with pytest.raises(Exception):
        expressions(bad)
