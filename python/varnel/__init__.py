"""Pings hosts through varnel-launch, from Python.

    >>> import varnel
    >>> for host, reply in varnel.ping(["localhost", "127.0.0.1"]).items():
    ...     print(host, reply.rtt)

A thin layer over the C interface's library (libvarnel-caller-c.so.0,
varnel-caller-c.dll): each call starts the launcher once, and its failures
come as exceptions that name what happened.
"""

from __future__ import annotations

import ctypes
import os
import sys
from dataclasses import dataclass
from typing import Iterable, Optional

__all__ = [
    "ping",
    "Reply",
    "VarnelError",
    "BadArgument",
    "NoLauncher",
    "CannotStart",
    "IcmpRefused",
    "NoReport",
    "LimitPassed",
    "LauncherFailed",
    "library_version",
]

# The C interface's values (caller_c.h).
_OK = 0
_NO_REPLY = 0xFFFFFFFF
_ERRORS_CAPTURE = 1
_HOST_STATES = {0: "answered", 1: "no reply", 2: "unresolved"}


class VarnelError(Exception):
    """A ping that did not deliver; `status` is the C interface's name."""

    status = "VARNEL_E_UNKNOWN"

    def __init__(self, message: str, launcher_errors: str = "") -> None:
        super().__init__(message)
        self.launcher_errors = launcher_errors


class BadArgument(VarnelError, ValueError):
    status = "VARNEL_E_ARGUMENT"


class NoLauncher(VarnelError, FileNotFoundError):
    status = "VARNEL_E_NO_LAUNCHER"


class CannotStart(VarnelError, OSError):
    status = "VARNEL_E_CANNOT_START"


class IcmpRefused(VarnelError, PermissionError):
    status = "VARNEL_E_ICMP_REFUSED"


class NoReport(VarnelError, OSError):
    status = "VARNEL_E_NO_REPORT"


class LimitPassed(VarnelError, TimeoutError):
    status = "VARNEL_E_LIMIT"


class LauncherFailed(VarnelError, OSError):
    status = "VARNEL_E_LAUNCHER_FAILED"


# In the order of the C interface's statuses, from 1.
_ERRORS = [BadArgument, NoLauncher, CannotStart, IcmpRefused, NoReport, LimitPassed, LauncherFailed]


@dataclass(frozen=True)
class Reply:
    """One host's answer: `rtt` in seconds (whole milliseconds), or None
    when it gave none; `state` says why: "answered", "no reply" (the host
    resolved and was silent) or "unresolved" (its name did not resolve)."""

    rtt: Optional[float]
    state: str


def _library_path() -> str:
    chosen = os.environ.get("VARNEL_CALLER_LIBRARY")
    if chosen:
        return chosen
    if sys.platform == "win32":
        # Beside this package first, then where the Windows zip lays it out
        # (python/varnel and bin/x64): the DLL of the interpreter's own
        # bitness.
        here = os.path.dirname(os.path.abspath(__file__))
        bits = "x64" if sys.maxsize > 2**32 else "x86"
        zipped = os.path.join(here, os.pardir, os.pardir, "bin", bits)
        for folder in (here, os.path.join(here, bits), zipped):
            path = os.path.join(folder, "varnel-caller-c.dll")
            if os.path.exists(path):
                return path
        return "varnel-caller-c.dll"
    return "libvarnel-caller-c.so.0"


def _load() -> ctypes.CDLL:
    lib = ctypes.CDLL(_library_path())
    result = ctypes.c_void_p
    lib.varnel_ping.restype = result
    lib.varnel_ping.argtypes = [
        ctypes.c_char_p,
        ctypes.POINTER(ctypes.c_char_p),
        ctypes.c_size_t,
        ctypes.c_int32,
        ctypes.c_int64,
        ctypes.c_int,
    ]
    for name, restype, extra in (
        ("status", ctypes.c_int, []),
        ("round_trip_time", ctypes.c_uint32, [ctypes.c_size_t]),
        ("host_state", ctypes.c_int, [ctypes.c_size_t]),
        ("error", ctypes.c_char_p, []),
        ("launcher_errors", ctypes.c_char_p, []),
        ("free", None, []),
    ):
        function = getattr(lib, "varnel_result_" + name)
        function.restype = restype
        function.argtypes = [result] + extra
    lib.varnel_version.restype = ctypes.c_char_p
    lib.varnel_version.argtypes = []
    return lib


_lib: Optional[ctypes.CDLL] = None


def _library() -> ctypes.CDLL:
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def library_version() -> str:
    """The version of the C library that runs, "MAJOR.MINOR.PATCH"."""
    return _library().varnel_version().decode()


def _milliseconds(seconds: float, what: str) -> int:
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or seconds != seconds:
        raise BadArgument(f"{what} must be a number of seconds, not {seconds!r}")
    if seconds < 0:
        raise BadArgument(f"{what} must not be negative")
    return int(seconds * 1000)


def ping(
    hosts: Iterable[str],
    timeout: float = 1.0,
    limit: Optional[float] = None,
    launcher: Optional[str] = None,
) -> dict[str, Reply]:
    """Pings `hosts` (names or IPv4 addresses, any number: up to 256 go to
    one launcher, more are swept by one after another at the launcher's pace)
    through the launcher, each for up to `timeout` seconds, and returns each
    host's Reply; a host listed twice is one key. The call waits as long as
    the launchers run, or until `limit` seconds have passed (then LimitPassed,
    a TimeoutError). `launcher` is the launcher's path; without it the
    library's default (VARNEL_LAUNCH, beside the library or the program, on
    PATH). Failures raise VarnelError's subclasses, which are also the
    built-in exceptions a program catches: BadArgument (ValueError),
    NoLauncher (FileNotFoundError), IcmpRefused (PermissionError),
    LimitPassed (TimeoutError), CannotStart, NoReport, LauncherFailed
    (OSError)."""
    names = list(hosts)
    if any(not isinstance(host, str) for host in names):
        raise BadArgument("each host must be a str")
    timeout_ms = _milliseconds(timeout, "the time-out")
    if timeout_ms > 0x7FFFFFFF:
        raise BadArgument("the time-out is too long")
    limit_ms = -1 if limit is None else min(_milliseconds(limit, "the limit"), 2**63 - 1)
    encoded = [host.encode("utf-8", "surrogateescape") for host in names]
    lib = _library()
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    result = lib.varnel_ping(
        launcher.encode("utf-8", "surrogateescape") if launcher else None,
        array,
        len(encoded),
        timeout_ms,
        limit_ms,
        _ERRORS_CAPTURE,
    )
    if not result:
        raise MemoryError("varnel_ping")
    try:
        status = lib.varnel_result_status(result)
        if status != _OK:
            error = lib.varnel_result_error(result).decode("utf-8", "replace")
            said = lib.varnel_result_launcher_errors(result).decode("utf-8", "replace")
            kind = _ERRORS[status - 1] if 1 <= status <= len(_ERRORS) else VarnelError
            raise kind(error, said)
        replies = {}
        for k, host in enumerate(names):
            rtt = lib.varnel_result_round_trip_time(result, k)
            state = _HOST_STATES.get(lib.varnel_result_host_state(result, k), "no reply")
            replies[host] = Reply(None if rtt == _NO_REPLY else rtt / 1000, state)
        return replies
    finally:
        lib.varnel_result_free(result)
