"""What a result of the C interface says, as Python objects and exceptions."""

from __future__ import annotations

import ctypes
import errno
import os
from dataclasses import dataclass, field
from typing import Literal, Optional, Union

from ._errors import _ERRORS, IcmpRefused, VarnelError
from ._library import _default_launcher

State = Literal[
    "answered",
    "no reply",
    "unresolved",
    "not sent",
    "family not pinged",
    "unreachable",
    "time exceeded",
]
Family = Union[Literal["any", "ipv4", "ipv6"], Literal[4, 6]]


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
