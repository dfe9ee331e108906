"""Exceptions of the Cirrovex client."""


class CirrovexError(Exception):
    """Base of every error this package raises on its own."""


class ArgumentError(CirrovexError, ValueError):
    """An argument does not have the shape the installed function accepts;
    raised before anything is sent."""


class CirrovexFailed(CirrovexError):
    """The program answered $Failed: it did not accept the call, and its
    state is as it was before."""

    def __init__(self, function):
        super().__init__(f"{function}: the program answered $Failed")
        self.function = function


class ProtocolError(CirrovexError):
    """The program sent something this client does not understand."""


class LinkClosed(CirrovexError):
    """The link ended while the program may still be running (its window
    stays open after the link has gone)."""


class ProgramDied(LinkClosed):
    """The program ended; carries its exit status and standard error text."""

    def __init__(self, returncode, stderr, doing=""):
        self.returncode = returncode
        self.stderr = stderr
        what = f"cirrovex exited with status {returncode}"
        if doing:
            what += f" while {doing}"
        text = stderr.strip()
        super().__init__(what + (":\n" + text if text else " (nothing on its standard error)"))
