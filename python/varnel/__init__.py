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
import errno
import math
import os
import queue
import sys
import threading
from dataclasses import dataclass, field
from typing import Iterable, Iterator, Literal, Optional, Union

# The module's version; library_version() is the C library's that runs.
__version__ = "0.5.0"

__all__ = [
    "ping",
    "ping_list",
    "ping_rounds",
    "Rounds",
    "Reply",
    "VarnelError",
    "BadArgument",
    "NoLauncher",
    "CannotStart",
    "IcmpRefused",
    "NoReport",
    "LimitPassed",
    "LauncherFailed",
    "Stopped",
    "Stop",
    "NoDescriptors",
    "NoLibrary",
    "State",
    "Family",
    "library_version",
]

# The C interface's values (caller_c.h).
_OK = 0
_NO_REPLY = 0xFFFFFFFF
_ERRORS_CAPTURE = 1
_STOPPED = 8
_HOST_STATES = {
    0: "answered",
    1: "no reply",
    2: "unresolved",
    3: "not sent",
    4: "family not pinged",
}
_FAMILIES = {"any": 0, "ipv4": 1, "ipv6": 2}


class VarnelError(Exception):
    """A ping that did not deliver; `status` is the C interface's name for
    what happened, and `launcher_errors` what the launcher wrote to its
    standard error."""

    status = "VARNEL_E_UNKNOWN"

    def __init__(self, message: str, launcher_errors: str = "") -> None:
        super().__init__(message)
        self.launcher_errors = launcher_errors


class BadArgument(VarnelError, ValueError):
    """The arguments cannot make a ping; nothing was sent."""

    status = "VARNEL_E_ARGUMENT"


class NoLauncher(VarnelError, FileNotFoundError):
    """No launcher was found, or none lies at the path given."""

    status = "VARNEL_E_NO_LAUNCHER"


class CannotStart(VarnelError, OSError):
    """The launcher is there but could not be started."""

    status = "VARNEL_E_CANNOT_START"


class IcmpRefused(VarnelError, PermissionError):
    """The launcher may not open an ICMP socket. `filename` is the
    launcher's path, `errno` the system's reason (EPERM or EACCES), and the
    message says the two ways to allow it."""

    status = "VARNEL_E_ICMP_REFUSED"

    def __str__(self) -> str:
        return str(self.args[0])


class NoReport(VarnelError, OSError):
    """The launcher ended without handing over its report."""

    status = "VARNEL_E_NO_REPORT"


class LimitPassed(VarnelError, TimeoutError):
    """The call's limit passed before the launchers had ended; they were
    stopped."""

    status = "VARNEL_E_LIMIT"


class LauncherFailed(VarnelError, OSError):
    """The launcher reported, but ended with a failure."""

    status = "VARNEL_E_LAUNCHER_FAILED"


class Stopped(VarnelError):
    """The ping was stopped before it ended: by its Stop, or by
    varnel_stop_pings for every ping of the process. `replies` holds what
    was known by then, as ping() would have returned it (a host whose
    request was not sent yet is "not sent")."""

    status = "VARNEL_E_STOPPED"

    def __init__(self, message: str, launcher_errors: str = "") -> None:
        super().__init__(message, launcher_errors)
        self.replies: dict[str, Reply] = {}
        self.results: list[Reply] = []  # as ping_list() gives them


class NoDescriptors(VarnelError, OSError):
    """This process ran out of file descriptors, and a launcher's report was
    lost to it: the launcher is not at fault."""

    status = "VARNEL_E_NO_DESCRIPTORS"


class NoLibrary(VarnelError, OSError):
    """The C library (libvarnel-caller-c.so.0, varnel-caller-c.dll) could not
    be loaded; the message names what to install."""

    status = "VARNEL_E_NO_LIBRARY"


# In the order of the C interface's statuses, from 1.
_ERRORS = [
    BadArgument,
    NoLauncher,
    CannotStart,
    IcmpRefused,
    NoReport,
    LimitPassed,
    LauncherFailed,
    Stopped,
    NoDescriptors,
]


State = Literal["answered", "no reply", "unresolved", "not sent", "family not pinged"]
Family = Literal["any", "ipv4", "ipv6"]


@dataclass(frozen=True)
class Reply:
    """One host's answer: `rtt` in seconds, or None when it gave none;
    `state` says why: "answered", "no reply" (the host resolved and was
    silent), "unresolved" (its name did not resolve to an address of the
    family asked), "not sent" (the run was stopped before its request was
    sent) or "family not pinged" (an IPv6 host, where the launcher's system
    has no ICMPv6 echo). `rtt_ms` is the same time in milliseconds, and
    `resolution_ms` what the system's times are whole multiples of: 0.001
    on Linux, 1.0 on Windows. `host` is the host as given, `address` the
    address pinged (None where it did not resolve) and `family` its family,
    "ipv4" or "ipv6"."""

    rtt: Optional[float]
    state: State
    rtt_ms: Optional[float] = None
    resolution_ms: float = field(default=1.0, compare=False)
    host: str = field(default="", compare=False)
    address: Optional[str] = field(default=None, compare=False)
    family: Optional[Literal["ipv4", "ipv6"]] = field(default=None, compare=False)


# varnel_round_callback: (context, round, result) -> nonzero to go on.
_ROUND_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p)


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


def _open_library() -> ctypes.CDLL:
    path = _library_path()
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        where = (
            "the DLL of this Python's bitness from the release zip's bin folder"
            if sys.platform == "win32"
            else "the libvarnel-caller-c0 package"
        )
        raise NoLibrary(
            f"cannot load the varnel caller library {path} ({error}): install {where}, "
            "or name the library in VARNEL_CALLER_LIBRARY"
        ) from error


def _load() -> ctypes.CDLL:
    lib = _open_library()
    result = ctypes.c_void_p
    lib.varnel_ping_stoppable.restype = result
    lib.varnel_ping_stoppable.argtypes = [
        ctypes.c_char_p,
        ctypes.POINTER(ctypes.c_char_p),
        ctypes.c_size_t,
        ctypes.c_int32,
        ctypes.c_int64,
        ctypes.c_int,
        ctypes.c_int32,
        ctypes.c_int,
        ctypes.c_void_p,
    ]
    for name, restype, extra in (
        ("status", ctypes.c_int, []),
        ("round_trip_us", ctypes.c_uint32, [ctypes.c_size_t]),
        ("resolution_us", ctypes.c_uint32, []),
        ("host_state", ctypes.c_int, [ctypes.c_size_t]),
        ("error", ctypes.c_char_p, []),
        ("address", ctypes.c_char_p, [ctypes.c_size_t]),
        ("launcher_errors", ctypes.c_char_p, []),
        ("free", None, []),
    ):
        function = getattr(lib, "varnel_result_" + name)
        function.restype = restype
        function.argtypes = [result] + extra
    lib.varnel_version.restype = ctypes.c_char_p
    lib.varnel_version.argtypes = []
    lib.varnel_default_launcher.restype = ctypes.c_size_t
    lib.varnel_default_launcher.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.varnel_ping_rounds_stoppable.restype = result
    lib.varnel_ping_rounds_stoppable.argtypes = [
        ctypes.c_char_p,
        ctypes.POINTER(ctypes.c_char_p),
        ctypes.c_size_t,
        ctypes.c_int32,
        ctypes.c_int,
        ctypes.c_int32,
        ctypes.c_uint64,
        ctypes.c_int64,
        _ROUND_CALLBACK,
        ctypes.c_void_p,
        ctypes.c_int,
        ctypes.c_void_p,
    ]
    lib.varnel_stop_new.restype = ctypes.c_void_p
    lib.varnel_stop_new.argtypes = []
    for name in ("varnel_stop_request", "varnel_stop_free"):
        getattr(lib, name).restype = None
        getattr(lib, name).argtypes = [ctypes.c_void_p]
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
    if math.isinf(seconds):
        raise BadArgument(f"{what} must be finite")
    return int(seconds * 1000)


def _host_names(hosts: Iterable[str]) -> list[str]:
    if isinstance(hosts, (str, bytes, bytearray)):
        raise BadArgument("hosts must be a list of names, not one str or bytes")
    names = list(hosts)
    if any(not isinstance(host, str) for host in names):
        raise BadArgument("each host must be a str")
    if any("\0" in host for host in names):
        raise BadArgument("a host must not hold a NUL character")
    return names


def _encoded(text: str, what: str) -> bytes:
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as error:
        raise BadArgument(f"{what} cannot be written in UTF-8: {text!r}") from error


def _launcher_path(launcher: Union[str, bytes, "os.PathLike[str]", None]) -> Optional[bytes]:
    if launcher is None:
        return None
    try:
        path = os.fsencode(launcher)
    except (TypeError, UnicodeEncodeError) as error:
        raise BadArgument(f"the launcher must be a path, not {launcher!r}") from error
    if b"\0" in path:
        raise BadArgument("the launcher's path must not hold a NUL character")
    return path or None


class Stop:
    """Stops the calls that are given it (`stop=`), from any thread, and no
    others: each ends once its launchers have handed over what they know,
    ping() raising Stopped with those replies and a ping_rounds() run
    ending after the rounds under way, which it yields. A call given it
    after stop() ends at once. One Stop may serve several calls."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._asked = False
        self._calls: set[int] = set()  # the C stops of the calls under way

    def stop(self) -> None:
        with self._lock:
            self._asked = True
            for call in self._calls:
                _library().varnel_stop_request(call)

    @property
    def stopped(self) -> bool:
        """Whether stop() was called."""
        return self._asked

    def _join(self, call: int) -> None:
        with self._lock:
            self._calls.add(call)
            if self._asked:
                _library().varnel_stop_request(call)

    def _leave(self, call: int) -> None:
        with self._lock:
            self._calls.discard(call)


class _CallStop:
    """The C stop of one call: what its Stop, a KeyboardInterrupt or a
    Rounds closed asks of that call alone. Closed once the call has
    returned."""

    def __init__(self, lib: ctypes.CDLL, given: Optional[Stop]) -> None:
        self._lib = lib
        self.handle = lib.varnel_stop_new()
        if not self.handle:
            raise MemoryError("varnel_stop_new")
        self._given = given
        if given is not None:
            given._join(self.handle)

    def request(self) -> None:
        self._lib.varnel_stop_request(self.handle)

    def close(self) -> None:
        if self._given is not None:
            self._given._leave(self.handle)
        self._lib.varnel_stop_free(self.handle)


def _call_stoppable(lib: ctypes.CDLL, stop: _CallStop, *arguments) -> int:
    """Runs varnel_ping_stoppable on a worker thread and waits for it in short
    steps, so that a KeyboardInterrupt (or another exception from a signal
    handler) reaches this thread at once; then this call is stopped, waited
    for, and the exception goes on. The worker's end is told by an Event:
    Thread.is_alive() may say False once a join was interrupted."""
    done: dict[str, int] = {}
    finished = threading.Event()

    def work() -> None:
        try:
            done["result"] = lib.varnel_ping_stoppable(*arguments, stop.handle)
        finally:
            finished.set()

    threading.Thread(target=work, name="varnel ping", daemon=True).start()
    try:
        while not finished.wait(0.05):
            pass
    except BaseException:
        stop.request()
        while not finished.wait(0.05):
            pass
        if done.get("result"):
            lib.varnel_result_free(done["result"])
        raise
    return done.get("result", 0)


def _default_launcher(lib: ctypes.CDLL) -> str:
    buffer = ctypes.create_string_buffer(4096)
    needed = lib.varnel_default_launcher(buffer, len(buffer))
    if needed >= len(buffer):
        buffer = ctypes.create_string_buffer(needed + 1)
        lib.varnel_default_launcher(buffer, len(buffer))
    return os.fsdecode(buffer.value)


def _failure(lib: ctypes.CDLL, result: int, status: int, launcher: Optional[bytes]) -> VarnelError:
    message = lib.varnel_result_error(result).decode("utf-8", "replace")
    said = lib.varnel_result_launcher_errors(result).decode("utf-8", "replace")
    kind = _ERRORS[status - 1] if 1 <= status <= len(_ERRORS) else VarnelError
    if kind is not IcmpRefused:
        return kind(message, said)
    path = os.fsdecode(launcher) if launcher else _default_launcher(lib)
    code = next(
        (code for code in (errno.EPERM, errno.EACCES) if os.strerror(code) in message), None
    )
    refused = IcmpRefused(
        f"{message}; allow it with: sudo setcap cap_net_raw+ep {path} (or let your group open "
        'ICMP sockets: sudo sysctl -w net.ipv4.ping_group_range="0 2147483647")',
        said,
    )
    refused.errno = code
    refused.strerror = os.strerror(code) if code else None
    refused.filename = path
    return refused


def ping(
    hosts: Iterable[str],
    timeout: float = 1.0,
    limit: Optional[float] = None,
    launcher: Union[str, bytes, "os.PathLike[str]", None] = None,
    interval: float = 0.01,
    family: Family = "ipv4",
    stop: Optional[Stop] = None,
) -> dict[str, Reply]:
    """Pings `hosts` (names or addresses, any number: up to 256 go to one
    launcher, more are swept by several) through the launcher, each for
    up to `timeout` seconds, the requests `interval` seconds apart (from
    0.001 to 60; below the launcher's 0.01 several launchers send side by
    side, at the interval where it divides 0.01, else at the next longer
    spacing that does), and returns each
    host's Reply; a host listed twice is one key. The call waits as long as
    the launchers run, or until `limit` seconds have passed (then LimitPassed,
    a TimeoutError; an infinite limit is none). `launcher` is the launcher's
    path (a str, bytes or path-like object); without it the library's default
    (VARNEL_LAUNCH, beside the library or the program, on PATH). A
    KeyboardInterrupt while the call waits stops its launchers and is raised
    at once. Failures raise VarnelError's subclasses, which are also the
    built-in exceptions a program catches: BadArgument (ValueError),
    NoLauncher (FileNotFoundError), IcmpRefused (PermissionError),
    LimitPassed (TimeoutError), CannotStart, NoReport, LauncherFailed,
    NoLibrary (OSError). `family` chooses each host's address: "ipv4" (only
    IPv4), "ipv6" (only IPv6) or "any" (the first that the resolver gives,
    as fping does). `stop`, a Stop, may stop this call from another thread
    (Stopped, with what was known). ping_list() keeps a host listed twice."""
    results = ping_list(hosts, timeout, limit, launcher, interval, family, stop)
    return {reply.host: reply for reply in results}


def ping_list(
    hosts: Iterable[str],
    timeout: float = 1.0,
    limit: Optional[float] = None,
    launcher: Union[str, bytes, "os.PathLike[str]", None] = None,
    interval: float = 0.01,
    family: Family = "ipv4",
    stop: Optional[Stop] = None,
) -> list[Reply]:
    """ping(), with one Reply per host as listed, in order, a host listed
    twice included twice; each Reply names its host and the address
    pinged."""
    names = _host_names(hosts)
    timeout_ms = _milliseconds(timeout, "the time-out")
    if timeout_ms > 0x7FFFFFFF:
        raise BadArgument("the time-out is too long")
    no_limit = limit is None or (isinstance(limit, float) and limit == math.inf)
    limit_ms = -1 if no_limit else min(_milliseconds(limit, "the limit"), 2**63 - 1)
    interval_ms = _interval_ms(interval)
    family_code = _family(family)
    encoded = [_encoded(host, "a host") for host in names]
    path = _launcher_path(launcher)
    lib = _library()
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    call = _CallStop(lib, stop)
    try:
        result = _call_stoppable(
            lib, call, path, array, len(encoded), timeout_ms, limit_ms, _ERRORS_CAPTURE,
            interval_ms, family_code,
        )
    finally:
        call.close()
    if not result:
        raise MemoryError("varnel_ping_stoppable")
    try:
        status = lib.varnel_result_status(result)
        if status == _STOPPED:
            stopped = _failure(lib, result, status, path)
            if isinstance(stopped, Stopped):
                stopped.results = _reply_list(lib, result, names)
                stopped.replies = {reply.host: reply for reply in stopped.results}
            raise stopped
        if status != _OK:
            raise _failure(lib, result, status, path)
        return _reply_list(lib, result, names)
    finally:
        lib.varnel_result_free(result)


def _reply_list(lib: ctypes.CDLL, result: int, names: list[str]) -> list[Reply]:
    replies = []
    resolution_ms = lib.varnel_result_resolution_us(result) / 1000
    for k, host in enumerate(names):
        rtt_us = lib.varnel_result_round_trip_us(result, k)
        state = _HOST_STATES.get(lib.varnel_result_host_state(result, k), "no reply")
        rtt_ms = None if rtt_us == _NO_REPLY else rtt_us / 1000
        rtt = None if rtt_ms is None else rtt_us / 1_000_000
        address = lib.varnel_result_address(result, k).decode() or None
        family: Optional[Literal["ipv4", "ipv6"]] = None
        if address:
            family = "ipv6" if ":" in address else "ipv4"
        replies.append(Reply(rtt, state, rtt_ms, resolution_ms, host, address, family))
    return replies


def _replies(lib: ctypes.CDLL, result: int, names: list[str]) -> dict[str, Reply]:
    return {reply.host: reply for reply in _reply_list(lib, result, names)}


def _family(family: str) -> int:
    if family not in _FAMILIES:
        raise BadArgument(f'family must be "any", "ipv4" or "ipv6", not {family!r}')
    return _FAMILIES[family]


def _interval_ms(interval: float) -> int:
    _milliseconds(interval, "the interval")
    interval_ms = round(interval * 1000)
    if not 1 <= interval_ms <= 60000:
        raise BadArgument("the interval must be from 0.001 to 60 seconds")
    return interval_ms


class Rounds(Iterator[tuple[int, dict[str, Reply]]]):
    """The rounds of one ping_rounds() run, as they come. The run stops when
    this is closed: by close(), by leaving a `with` block over it, by a
    KeyboardInterrupt while it waits for a round, or once nothing refers
    to it any more (a `for` loop over the call itself, left by `break`).
    A loop left while something else still refers to it leaves the run
    going: hold it in a `with` block for a stop where the block ends."""

    def __init__(self, rounds: Iterator[tuple[int, dict[str, Reply]]]) -> None:
        self._rounds = rounds

    def __iter__(self) -> "Rounds":
        return self

    def __next__(self) -> tuple[int, dict[str, Reply]]:
        return next(self._rounds)

    def close(self) -> None:
        """Stops the run, if it is still going, and waits until it has."""
        close = getattr(self._rounds, "close", None)
        if close:
            close()

    def __enter__(self) -> "Rounds":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()


def ping_rounds(
    hosts: Iterable[str],
    count: Optional[int] = 1,
    period: float = 1.0,
    timeout: float = 1.0,
    launcher: Union[str, bytes, "os.PathLike[str]", None] = None,
    interval: float = 0.01,
    family: Family = "ipv4",
    stop: Optional[Stop] = None,
) -> Rounds:
    """Pings `hosts` round after round, `count` times (None: until the
    run is stopped), a round every `period` seconds, and yields each
    round's number (from 0) and replies, in order, as ping() gives them.
    The rounds are one run of the library's: each name is looked up once,
    rounds start while those before still wait for their replies, and
    every send keeps `interval` from the one before, across rounds. A
    period shorter than the hosts' sends take (hosts × interval) stretches
    to that. Rounds that end before they are read wait for the reader.
    What stops the run is said at Rounds; with a KeyboardInterrupt, the
    rounds under way are not yielded. Failures raise as ping()'s do, when
    the first round is asked for; `family` and `stop` are ping()'s (a run
    stopped by its Stop ends after the rounds under way, which it yields)."""
    return Rounds(_rounds(hosts, count, period, timeout, launcher, interval, family, stop))


def _rounds(
    hosts: Iterable[str],
    count: Optional[int],
    period: float,
    timeout: float,
    launcher: Union[str, bytes, "os.PathLike[str]", None],
    interval: float,
    family: Family,
    stop: Optional[Stop],
) -> Iterator[tuple[int, dict[str, Reply]]]:
    names = _host_names(hosts)
    timeout_ms = _milliseconds(timeout, "the time-out")
    if timeout_ms > 0x7FFFFFFF:
        raise BadArgument("the time-out is too long")
    if count is not None and (isinstance(count, bool) or not isinstance(count, int) or count < 1):
        raise BadArgument(f"count must be a whole number of rounds from 1, or None, not {count!r}")
    period_us = _milliseconds(period, "the period") * 1000
    interval_ms = _interval_ms(interval)
    family_code = _family(family)
    encoded = [_encoded(host, "a host") for host in names]
    path = _launcher_path(launcher)
    lib = _library()
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    rounds: "queue.Queue[tuple[int, dict[str, Reply]]]" = queue.Queue()
    wanted = threading.Event()
    wanted.set()

    @_ROUND_CALLBACK
    def handed(_context: Optional[int], number: int, result: int) -> int:
        status = lib.varnel_result_status(result)
        if status == _OK or (status == _STOPPED and wanted.is_set()):
            rounds.put((number, _replies(lib, result, names)))
        return 1 if wanted.is_set() else 0

    done: dict[str, int] = {}
    finished = threading.Event()
    call = _CallStop(lib, stop)

    def work() -> None:
        try:
            done["result"] = lib.varnel_ping_rounds_stoppable(
                path, array, len(encoded), timeout_ms, _ERRORS_CAPTURE, interval_ms,
                count or 0, period_us, handed, None, family_code, call.handle,
            )
        finally:
            finished.set()

    try:
        threading.Thread(target=work, name="varnel rounds", daemon=True).start()
    except BaseException:
        call.close()
        raise
    try:
        while not (finished.is_set() and rounds.empty()):
            try:
                yield rounds.get(timeout=0.05)
            except queue.Empty:
                pass
    finally:
        # Left early, or interrupted: no further round, and this run's
        # launchers are stopped.
        if not finished.is_set():
            wanted.clear()
            call.request()
            while not finished.wait(0.05):
                pass
        call.close()
    result = done.get("result", 0)
    if not result:
        raise MemoryError("varnel_ping_rounds_stoppable")
    try:
        status = lib.varnel_result_status(result)
        if status not in (_OK, _STOPPED):
            raise _failure(lib, result, status, path)
    finally:
        lib.varnel_result_free(result)
