"""A request of the C interface made from Python's arguments, and run."""

from __future__ import annotations

import ctypes
import math
import os
from dataclasses import dataclass
from typing import Any, Callable, Iterable, Optional, TypedDict, Union, cast

from ._arguments import (
    _encoded,
    _family,
    _host_names,
    _interval_ms,
    _launcher_path,
    _milliseconds,
)
from ._errors import BadArgument
from ._library import _ERRORS_CAPTURE, _EVENT_CALLBACK, _Event, _library
from ._replies import Family
from ._stop import Stop, _CallStop

Launcher = Union[str, bytes, "os.PathLike[str]", None]


@dataclass(frozen=True)
class _Asked:
    """What a call asked, checked, in the C interface's units."""

    names: list[str]
    settings: list[tuple[str, Any]]  # varnel_request_set_NAME, and its value
    stop: Optional[Stop]

    @property
    def launcher(self) -> Optional[bytes]:
        return dict(self.settings)["launcher"]  # type: ignore[no-any-return]


def _whole(value: Optional[int], what: str, low: int, high: int) -> int:
    if value is None:
        return -1
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise BadArgument(f"{what} must be a whole number from {low} to {high}, not {value!r}")
    return value


def _period_us(interval: float) -> int:
    _milliseconds(interval, "the interval")
    if interval > 100 * 365 * 24 * 3600:
        raise BadArgument("the interval must be at most 100 years")
    return round(interval * 1_000_000)


def _text(value: Optional[str], what: str) -> Optional[bytes]:
    if value is None:
        return None
    if not isinstance(value, str) or "\0" in value:
        raise BadArgument(f"{what} must be a str without NUL, not {value!r}")
    return _encoded(value, what)


class Options(TypedDict, total=False):
    """The keyword options of multiping(), ping_host(), events() and their
    async forms. `family` chooses each host's address: "any" (the default:
    a literal as written, a name at the resolver's first), "ipv4" or 4,
    "ipv6" or 6. The requests go out from `source`, with `payload_size` data
    bytes (0 to 65507; the launcher's 32), `ttl` (1 to 255), `traffic_class`
    (the TOS, 0 to 255), IPv4's don't-fragment bit, through `device`, with
    data drawn at random; a setting that the system refuses raises
    LauncherFailed. Any two sends of the call keep `send_interval` seconds
    apart (0.001 to 60; 0.01 by default). `limit`, `launcher` and `stop` are
    ping()'s."""

    family: Family
    source: Optional[str]
    payload_size: Optional[int]
    ttl: Optional[int]
    traffic_class: Optional[int]
    dont_fragment: bool
    device: Optional[str]
    random_payload: bool
    limit: Optional[float]
    launcher: Launcher
    send_interval: float
    stop: Optional[Stop]


def _options(options: Options) -> dict[str, Any]:
    """`options` with the defaults where not given; an unknown one raises
    TypeError, as an unknown keyword does."""
    unknown = set(options) - set(Options.__annotations__)
    if unknown:
        raise TypeError(f"unexpected keyword arguments: {', '.join(sorted(unknown))}")
    defaults: dict[str, Any] = {"family": "any", "dont_fragment": False, "random_payload": False}
    defaults["send_interval"] = 0.01
    return {**defaults, **options}


def _asked(
    hosts: Iterable[str], count: int, interval: float, timeout: float, given: Options
) -> _Asked:
    """What a call asks, checked: BadArgument for what cannot be pinged."""
    options = _options(given)
    names = _host_names(hosts)
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise BadArgument(f"count must be a whole number of probes from 1, not {count!r}")
    timeout_ms = _milliseconds(timeout, "the time-out")
    if timeout_ms > 0x7FFFFFFF:
        raise BadArgument("the time-out is too long")
    limit = options.get("limit")
    no_limit = limit is None or (isinstance(limit, float) and limit == math.inf)
    limit_ms = -1 if no_limit else min(_milliseconds(cast(float, limit), "the limit"), 2**63 - 1)
    settings: list[tuple[str, Any]] = [
        ("launcher", _launcher_path(options.get("launcher"))),
        ("count", count),
        ("period_us", _period_us(interval)),
        ("timeout_ms", timeout_ms),
        ("interval_ms", _interval_ms(options["send_interval"])),
        ("limit_ms", limit_ms),
        ("errors", _ERRORS_CAPTURE),
        ("family", _family(options["family"])),
        ("source", _text(options.get("source"), "the source")),
        ("data_bytes", _whole(options.get("payload_size"), "payload_size", 0, 65507)),
        ("random_data", 1 if options["random_payload"] else 0),
        ("ttl", _whole(options.get("ttl"), "ttl", 1, 255)),
        ("tos", _whole(options.get("traffic_class"), "traffic_class", 0, 255)),
        ("dont_fragment", 1 if options["dont_fragment"] else 0),
        ("device", _text(options.get("device"), "the device")),
    ]
    return _Asked(names, settings, options.get("stop"))


def _run(
    asked: _Asked, call: _CallStop, on_event: Optional[Callable[[_Event], None]] = None
) -> int:
    """Runs the request on this thread, handing each event to `on_event`
    as it comes; returns the result, which the caller frees."""
    lib = _library()
    request = lib.varnel_request_new()
    if not request:
        raise MemoryError("varnel_request_new")
    try:
        for name, value in asked.settings:
            if not getattr(lib, "varnel_request_set_" + name)(request, value):
                raise BadArgument(f"the library refused {name} {value!r}")
        lib.varnel_request_set_stop(request, call.handle)
        callback = None
        if on_event is not None:
            heard = on_event

            @_EVENT_CALLBACK
            def callback(_context: Optional[int], event: Any) -> None:
                heard(event.contents)

            lib.varnel_request_set_events(request, callback, None)
        encoded = [_encoded(host, "a host") for host in asked.names]
        array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
        result: int = lib.varnel_request_ping(request, array, len(encoded))
        if not result:
            raise MemoryError("varnel_request_ping")
        return result
    finally:
        lib.varnel_request_free(request)


def _call_stop(asked: _Asked) -> _CallStop:
    """The C stop of one call, joined to its Stop."""
    return _CallStop(_library(), asked.stop)
