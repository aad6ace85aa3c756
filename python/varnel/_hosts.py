"""ping_host(), multiping() and events(): counts of probes per host, with
their statistics, and each probe's events as they come."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Generator, Iterable, Iterator, Literal, Optional

from ._errors import BadArgument, Stopped
from ._library import _EVENT_KINDS, _HOST_STATES, _NO_REPLY, _OK, _STOPPED, _Event, _library
from ._replies import State, _failure
from ._request import Options, _asked, _Asked, _call_stop, _run
from ._stop import _run_stoppable, _streamed

if TYPE_CHECKING:
    from typing_extensions import Unpack


@dataclass(frozen=True)
class IcmpError:
    """An ICMP or ICMPv6 error that came in place of a reply: its `type` and
    `code` (ICMPv6's for an IPv6 host) and the address that sent it."""

    type: int
    code: int
    source: str


@dataclass(frozen=True)
class Host:
    """What the probes of one host gave. `host` is the host as given,
    `address` the address pinged (None where it did not resolve) and
    `family` its family. `state`: "answered" once any probe was; for a host
    that none was, "unreachable" or "time exceeded" where an ICMP error
    came about any of its probes (`icmp_error`, the last, says which and
    from whom), else
    "no reply"; "unresolved", "not sent" (stopped before a probe left) or
    "family not pinged" (IPv6, where the launcher's system has no ICMPv6
    echo). The times are in milliseconds: `rtts_ms` each answered probe's
    in the order sent, `probes_ms` every probe's (None where unanswered),
    min/avg/max over the answers, and `jitter_ms` the mean of the
    differences between consecutive answers' times (None with fewer than
    two). `packet_loss` is the share of probes unanswered, 0 to 1;
    `sent_at` when the last probe left, as time.time() gives it."""

    host: str
    address: Optional[str]
    family: Optional[Literal["ipv4", "ipv6"]]
    state: State
    packets_sent: int
    packets_received: int
    packet_loss: float
    rtts_ms: list[float]
    probes_ms: list[Optional[float]]
    min_rtt_ms: Optional[float]
    avg_rtt_ms: Optional[float]
    max_rtt_ms: Optional[float]
    jitter_ms: Optional[float]
    icmp_error: Optional[IcmpError] = None
    sent_at: Optional[float] = field(default=None, compare=False)
    resolution_ms: float = field(default=1.0, compare=False)

    @property
    def is_alive(self) -> bool:
        """Whether any probe was answered."""
        return self.packets_received > 0


@dataclass(frozen=True)
class Event:
    """One thing that happened to one probe, as its launcher told it when
    it happened: `kind` "sent", "reply", "icmp error" or "lost" (its
    time-out passed, or the call was stopped); `index` the host's place
    among the hosts given, `host` the host as given, `probe` the host's
    probe from 0, `at` when it happened as time.time() gives it. A reply
    has `rtt_ms` and, where the system tells them, `ttl` and `tos`; a reply
    and an ICMP error have `source`, who sent it, and an error its
    `icmp_type` and `icmp_code`; a lost probe is `refused` where the
    system refused to send it (a broadcast address, no route)."""

    kind: Literal["sent", "reply", "icmp error", "lost"]
    index: int
    host: str
    probe: int
    at: float
    rtt_ms: Optional[float] = None
    ttl: Optional[int] = None
    tos: Optional[int] = None
    source: Optional[str] = None
    icmp_type: Optional[int] = None
    icmp_code: Optional[int] = None
    refused: bool = False


def _event(names: list[str], told: _Event) -> Event:
    kind = _EVENT_KINDS[told.kind]
    source = told.source.decode() if told.source else None
    return Event(
        kind,  # type: ignore[arg-type]
        told.host,
        names[told.host],
        told.probe,
        told.at_us / 1_000_000,
        told.round_trip_us / 1000 if kind == "reply" else None,
        told.ttl if told.ttl >= 0 else None,
        told.tos if told.tos >= 0 else None,
        source or None,
        told.icmp_type if kind == "icmp error" else None,
        told.icmp_code if kind == "icmp error" else None,
        kind == "lost" and bool(told.refused),
    )


def _or_none(value: float) -> Optional[float]:
    return None if value < 0 else value / 1000


def _host(lib: ctypes.CDLL, result: int, k: int, name: str) -> Host:
    sent = lib.varnel_result_sent(result, k)
    probes = [lib.varnel_result_probe_us(result, k, p) for p in range(sent)]
    probes_ms = [None if us == _NO_REPLY else us / 1000 for us in probes]
    address = lib.varnel_result_address(result, k).decode() or None
    family_code = lib.varnel_result_family(result, k)
    kind, code = ctypes.c_uint8(), ctypes.c_uint8()
    error = None
    if lib.varnel_result_icmp_error(result, k, ctypes.byref(kind), ctypes.byref(code)):
        error = IcmpError(kind.value, code.value, lib.varnel_result_icmp_from(result, k).decode())
    at = ctypes.c_int64()
    sent_at = at.value / 1_000_000 if lib.varnel_result_sent_at_us(result, k, ctypes.byref(at)) else None
    family: Optional[Literal["ipv4", "ipv6"]] = {1: "ipv4", 2: "ipv6"}.get(family_code)  # type: ignore[assignment]
    return Host(
        host=name,
        address=address,
        family=family,
        state=_HOST_STATES.get(lib.varnel_result_host_state(result, k), "no reply"),  # type: ignore[arg-type]
        packets_sent=sent,
        packets_received=lib.varnel_result_received(result, k),
        packet_loss=lib.varnel_result_loss(result, k),
        rtts_ms=[ms for ms in probes_ms if ms is not None],
        probes_ms=probes_ms,
        min_rtt_ms=_or_none(lib.varnel_result_min_us(result, k)),
        avg_rtt_ms=_or_none(lib.varnel_result_avg_us(result, k)),
        max_rtt_ms=_or_none(lib.varnel_result_max_us(result, k)),
        jitter_ms=_or_none(lib.varnel_result_jitter_us(result, k)),
        icmp_error=error,
        sent_at=sent_at,
        resolution_ms=lib.varnel_result_resolution_us(result) / 1000,
    )


def _finish(result: int, asked: _Asked) -> list[Host]:
    """The hosts of a result, which it frees; its failure raised."""
    lib = _library()
    try:
        status = lib.varnel_result_status(result)
        hosts = [_host(lib, result, k, name) for k, name in enumerate(asked.names)]
        if status == _STOPPED:
            stopped = _failure(lib, result, status, asked.launcher)
            if isinstance(stopped, Stopped):
                stopped.hosts = hosts
            raise stopped
        if status != _OK:
            raise _failure(lib, result, status, asked.launcher)
        return hosts
    finally:
        lib.varnel_result_free(result)


def multiping(
    hosts: Iterable[str],
    count: int = 2,
    interval: float = 0.5,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> list[Host]:
    """Pings each of `hosts` (names or addresses, any number) `count` times,
    `interval` seconds between one host's probes, each waiting up to
    `timeout` seconds, and returns a Host per host as listed, in order, one
    listed twice twice. The keyword options are said at Options. Failures
    raise as ping()'s do; Stopped carries `hosts`, what was known by then."""
    asked = _asked(hosts, count, interval, timeout, options)
    call = _call_stop(asked)
    try:
        result = _run_stoppable(_library(), call, lambda: _run(asked, call))
    finally:
        call.close()
    return _finish(result, asked)


def ping_host(
    host: str,
    count: int = 4,
    interval: float = 1.0,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> Host:
    """Pings one host `count` times, as multiping() pings each of its hosts,
    with the same keyword options; returns its Host."""
    if not isinstance(host, str):
        raise BadArgument(f"host must be a str, not {host!r}")
    return multiping([host], count, interval, timeout, **options)[0]


class Events(Iterator[Event]):
    """The events of one events() call as they come; once they have all
    come, `hosts` holds the call's Host per host. The call stops, its
    launchers with it, when this is closed: close(), the end of a `with`
    block, a KeyboardInterrupt while it waits, or once nothing refers to it
    any more."""

    def __init__(self, asked: _Asked) -> None:
        self.hosts: Optional[list[Host]] = None
        self._events = self._stream(asked)

    def __iter__(self) -> "Events":
        return self

    def __next__(self) -> Event:
        return next(self._events)

    def close(self) -> None:
        """Stops the call, if it is still going, and waits until it has."""
        self._events.close()

    def __enter__(self) -> "Events":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def _stream(self, asked: _Asked) -> Generator[Event, None, None]:
        call = _call_stop(asked)
        result = yield from _streamed(
            call,
            lambda put: _run(asked, call, lambda told: put(_event(asked.names, told))),
            "varnel events",
        )
        self.hosts = _finish(result, asked)


def events(
    hosts: Iterable[str],
    count: int = 1,
    interval: float = 1.0,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> Events:
    """Pings as multiping() does, with the same keyword options, and yields
    each probe's events as they come: a reply the moment it is read, not
    when the call ends. The call runs on a thread of its own: a reader that
    takes its time never moves a send, and what comes meanwhile waits for
    it. Failures raise when the events are read; once they all have come,
    Events.hosts holds what multiping() would return."""
    return Events(_asked(hosts, count, interval, timeout, options))
