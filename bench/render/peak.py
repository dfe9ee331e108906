"""Running a benchmark program and keeping its own peak resident set.

A child's peak as wait4 reports it starts from the peak of the process it
was started from (exec keeps the larger of the two), so a program started
straight from a benchmark that holds large volumes would seem as large as
it. The program is therefore started through this file run as a small
process of its own, which reports the program's peak on its last line of
standard error.
"""
import os
import subprocess
import sys
import tempfile
from dataclasses import dataclass

MARK = "peak resident bytes "


@dataclass
class Run:
    code: int
    out: str
    err: str
    peak_bytes: int  # the program's peak resident set

    def error_line(self, cmd):
        lines = self.err.strip().splitlines()
        return lines[-1] if lines else f"{cmd[0]} exited with {self.code}"


def run(cmd):
    """Runs `cmd` to its end through the small process."""
    with tempfile.TemporaryFile("w+") as err:
        proc = subprocess.run([sys.executable, "-S", os.path.abspath(__file__), *cmd],
                              stdout=subprocess.PIPE, stderr=err, text=True)
        err.seek(0)
        lines = err.read().splitlines()
    peak = 0
    if lines and lines[-1].startswith(MARK):
        peak = int(lines.pop()[len(MARK):])
    return Run(proc.returncode, proc.stdout, "\n".join(lines), peak)


def main():
    proc = subprocess.Popen(sys.argv[1:])
    _, status, usage = os.wait4(proc.pid, 0)
    print(f"{MARK}{usage.ru_maxrss * 1024}", file=sys.stderr)  # kilobytes on Linux
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
