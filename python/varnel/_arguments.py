"""Python's arguments checked and put as the C interface takes them."""

from __future__ import annotations

import math
import os
from typing import Iterable, Optional, Union

from ._errors import BadArgument
from ._library import _FAMILIES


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


def _family(family: Union[str, int]) -> int:
    if isinstance(family, bool) or family not in _FAMILIES:
        raise BadArgument(f'family must be "any", "ipv4", "ipv6", 4 or 6, not {family!r}')
    return _FAMILIES[family]


def _interval_ms(interval: float) -> int:
    _milliseconds(interval, "the interval")
    interval_ms = round(interval * 1000)
    if not 1 <= interval_ms <= 60000:
        raise BadArgument("the interval must be from 0.001 to 60 seconds")
    return interval_ms
