"""Running a benchmark program and keeping its own peak resident set.

A child's peak as the kernel counts it starts from the peak of the process
it was started from, so a program started straight from a benchmark that
holds large volumes would seem as large as it. Programs are started through
the build's small `peak_rss` (bench/render/peak_rss.cpp), which reports the
peak on its last line of standard error. The build directory is
$CIRROVEX_BUILD, else build/ of this checkout.
"""
import os
import subprocess
import tempfile
from dataclasses import dataclass

MARK = "peak resident bytes "
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


@dataclass
class Run:
    code: int
    out: str
    err: str
    peak_bytes: int  # the program's peak resident set

    def error_line(self, cmd):
        lines = self.err.strip().splitlines()
        return lines[-1] if lines else f"{cmd[0]} exited with {self.code}"


def helper():
    return os.path.join(os.environ.get("CIRROVEX_BUILD", os.path.join(ROOT, "build")), "peak_rss")


def run(cmd):
    """Runs `cmd` to its end through peak_rss."""
    with tempfile.TemporaryFile("w+") as err:
        proc = subprocess.run([helper(), *cmd], stdout=subprocess.PIPE, stderr=err, text=True)
        err.seek(0)
        lines = err.read().splitlines()
    if not lines or not lines[-1].startswith(MARK):
        raise RuntimeError(f"{helper()} did not report a peak: {lines[-1:]}")
    peak = int(lines.pop()[len(MARK):])
    return Run(proc.returncode, proc.stdout, "\n".join(lines), peak)
