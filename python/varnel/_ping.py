"""ping(), ping_list() and ping_rounds(): one probe per host, or rounds."""

from __future__ import annotations

import ctypes
import math
import os
import threading
from typing import Callable, Iterable, Iterator, Literal, Optional, Union

from ._arguments import (
    _encoded,
    _family,
    _host_names,
    _interval_ms,
    _launcher_path,
    _milliseconds,
)
from ._errors import BadArgument, Stopped
from ._library import (
    _ERRORS_CAPTURE,
    _HOST_STATES,
    _NO_REPLY,
    _OK,
    _ROUND_CALLBACK,
    _STOPPED,
    _library,
)
from ._replies import Family, Reply, _failure
from ._stop import Stop, _CallStop, _call_stoppable, _streamed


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
    wanted = threading.Event()
    wanted.set()
    call = _CallStop(lib, stop)

    def run(put: Callable[[tuple[int, dict[str, Reply]]], None]) -> int:
        @_ROUND_CALLBACK
        def handed(_context: Optional[int], number: int, result: int) -> int:
            status = lib.varnel_result_status(result)
            if status == _OK or (status == _STOPPED and wanted.is_set()):
                put((number, _replies(lib, result, names)))
            return 1 if wanted.is_set() else 0

        found: int = lib.varnel_ping_rounds_stoppable(
            path, array, len(encoded), timeout_ms, _ERRORS_CAPTURE, interval_ms,
            count or 0, period_us, handed, None, family_code, call.handle,
        )
        return found

    # Left early, or interrupted: no further round, and this run's
    # launchers are stopped.
    result = yield from _streamed(call, run, "varnel rounds", wanted.clear)
    if not result:
        raise MemoryError("varnel_ping_rounds_stoppable")
    try:
        status = lib.varnel_result_status(result)
        if status not in (_OK, _STOPPED):
            raise _failure(lib, result, status, path)
    finally:
        lib.varnel_result_free(result)
