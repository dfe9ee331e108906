"""Test-only stand-ins, for Mathics3, of the kernel functions the paclet's
link code needs to drive the real program: processes, loopback sockets and
the binary serialization (WXF, through wolframclient, the tests' independent
codec). Each does what the reference page says for the arguments the paclet
gives it, no more. See docs/mathematica.md."""
from __future__ import annotations

import os
import select
import socket
import subprocess
import tempfile

import numpy as np

PROCESSES: dict = {}
SOCKETS: dict = {}


def builtins() -> list:
    from mathics.core.atoms import ByteArray, Integer, Real, String
    from mathics.core.builtin import Builtin
    from mathics.core.expression import Expression
    from mathics.core.list import ListExpression
    from mathics.core.symbols import Symbol, SymbolFalse, SymbolTrue
    from mathics.core.systemsymbols import SymbolFailed
    from wolframclient.deserializers import binary_deserialize
    from wolframclient.language import wl
    from wolframclient.language.expression import WLFunction, WLSymbol
    from wolframclient.serializers import export

    def make(name, doc, fn, context="System`"):
        def eval(self, evaluation, **kw):
            return fn(evaluation=evaluation, **kw)
        eval.__doc__ = doc
        return type(name, (Builtin,), {"context": context, "name": name, "eval": eval,
                                       "__doc__": name + ", a test stand-in."})

    def start(cmd, env, evaluation):
        args = [e.value for e in cmd.elements]
        environment = {}

        def collect(e):  # the rules, however Mathics3 holds the association
            if e.get_head_name() == "System`Rule" and all(isinstance(x, String) for x in e.elements):
                environment[e.elements[0].value] = e.elements[1].value
            else:
                for x in getattr(e, "elements", ()):
                    collect(x)
        collect(env)
        err = tempfile.TemporaryFile()
        try:
            p = subprocess.Popen(args, env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=err)
        except OSError:
            return SymbolFailed
        PROCESSES[p.pid] = (p, err)
        return Expression(Symbol("System`ProcessObject"), Integer(p.pid))

    def status(pid, evaluation):
        p, _ = PROCESSES[pid.value]
        return String("Running" if p.poll() is None else "Finished")

    def kill(pid, evaluation):
        p, _ = PROCESSES[pid.value]
        if p.poll() is None:
            p.kill()
        p.wait()
        return SymbolTrue

    def stderr(pid, evaluation):
        _, err = PROCESSES[pid.value]
        err.seek(0)
        return String(err.read().decode("utf-8", "replace"))

    def connect(host, port, evaluation):
        try:
            s = socket.create_connection((host.value, port.value), timeout=1)
        except OSError:
            return SymbolFailed
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.settimeout(None)
        SOCKETS[s.fileno()] = s
        return Expression(Symbol("System`SocketObject"), Integer(s.fileno()))

    def ready(fd, t, evaluation):
        r, _, _ = select.select([SOCKETS[fd.value]], [], [], float(t.to_python()))
        return SymbolTrue if r else SymbolFalse

    def read_message(fd, evaluation):
        return ByteArray(SOCKETS[fd.value].recv(1 << 16))

    def write(fd, b, evaluation):
        try:
            SOCKETS[fd.value].sendall(bytes(b.value))
        except OSError:
            return SymbolFailed
        return Expression(Symbol("System`SocketObject"), fd)

    def close(fd, evaluation):
        SOCKETS.pop(fd.value).close()
        return SymbolTrue

    def random_bytes(name, n, evaluation):
        with open(name.value, "rb") as f:
            return ByteArray(f.read(n.value))

    def environment(evaluation):
        return ListExpression(*[
            Expression(Symbol("System`Rule"), String(k), String(v)) for k, v in os.environ.items()])

    # -- WXF ------------------------------------------------------------------

    def to_python(e):
        if isinstance(e, Integer):
            return e.value
        if isinstance(e, Real):
            return float(e.value)
        if isinstance(e, String):
            return e.value
        if isinstance(e, ByteArray):
            return bytes(e.value)
        if isinstance(e, Symbol):
            name = e.get_name()
            return wl.__getattr__(name[len("System`"):] if name.startswith("System`") else name)
        head = e.get_head_name()
        if head == "System`List":
            return [to_python(x) for x in e.elements]
        if head == "System`NumericArray":
            return np.asarray(to_python(e.elements[0]), np.uint8)
        return WLFunction(to_python(e.head), *[to_python(x) for x in e.elements])

    def serialize(x, evaluation):
        return ByteArray(export(to_python(x), target_format="wxf"))

    def deserialize(b, evaluation):
        defs = evaluation.definitions
        context = Symbol("System`$Context").evaluate(evaluation).value
        path = [p.value for p in Symbol("System`$ContextPath").evaluate(evaluation).elements]

        def back(x):
            if isinstance(x, bool):
                return SymbolTrue if x else SymbolFalse
            if isinstance(x, int):
                return Integer(x)
            if isinstance(x, float):
                return Real(x)
            if isinstance(x, str):
                return String(x)
            if isinstance(x, np.ndarray):
                return Expression(Symbol("System`NumericArray"), ListExpression(
                    *[back(v) for v in x.tolist()]) if x.ndim else back(x.item()),
                    String("UnsignedInteger8"))
            if isinstance(x, (list, tuple)):
                return ListExpression(*[back(v) for v in x])
            if isinstance(x, WLSymbol):
                return Symbol(defs.lookup_name(x.name))
            if isinstance(x, WLFunction):
                return Expression(back(x.head), *[back(a) for a in x.args])
            raise TypeError(type(x))

        old = defs.get_current_context(), defs.get_context_path()
        try:
            defs.set_current_context(context)
            defs.set_context_path(path)
            return Expression(Symbol("System`HoldComplete"), back(binary_deserialize(bytes(b.value))))
        except Exception:
            return SymbolFailed
        finally:
            defs.set_current_context(old[0])
            defs.set_context_path(old[1])

    L = "CirrovexLayer`"
    return [
        make("Start", f"{L}Start[cmd_List, env_]", start, L),
        make("Status", f"{L}Status[pid_Integer]", status, L),
        make("Kill", f"{L}Kill[pid_Integer]", kill, L),
        make("Stderr", f"{L}Stderr[pid_Integer]", stderr, L),
        make("Connect", f"{L}Connect[host_String, port_Integer]", connect, L),
        make("Ready", f"{L}Ready[fd_Integer, t_]", ready, L),
        make("ReadMessage", f"{L}ReadMessage[fd_Integer]", read_message, L),
        make("Write", f"{L}Write[fd_Integer, b_ByteArray]", write, L),
        make("CloseSocket", f"{L}CloseSocket[fd_Integer]", close, L),
        make("RandomFileBytes", f"{L}RandomFileBytes[name_String, n_Integer]", random_bytes, L),
        make("Env", f"{L}Env[]", environment, L),
        make("Serialize", f"{L}Serialize[x_]", serialize, L),
        make("Deserialize", f"{L}Deserialize[b_ByteArray]", deserialize, L),
    ]
