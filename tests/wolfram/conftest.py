"""A Mathics3 session with the paclet loaded, shared by the module's tests
(starting one takes seconds), and Python values written as Wolfram Language."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from wl_session import Session  # noqa: E402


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
