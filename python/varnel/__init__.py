"""Pings hosts through varnel-launch, from Python.

    >>> import varnel
    >>> for host, reply in varnel.ping(["localhost", "127.0.0.1"]).items():
    ...     print(host, reply.rtt)

    >>> host = varnel.ping_host("localhost", count=4, interval=0.2)
    >>> print(host.is_alive, host.avg_rtt_ms, host.packet_loss)

A thin layer over the C interface's library (libvarnel-caller-c.so.0,
varnel-caller-c.dll): each call starts the launchers it needs, and its
failures come as exceptions that name what happened.
"""

from ._async import AsyncEvents, async_events, async_multiping, async_ping_host
from ._errors import (
    BadArgument,
    CannotStart,
    IcmpRefused,
    LauncherFailed,
    LimitPassed,
    NoDescriptors,
    NoLauncher,
    NoLibrary,
    NoReport,
    Stopped,
    VarnelError,
)
from ._hosts import Event, Events, Host, IcmpError, events, multiping, ping_host
from ._library import library_version
from ._ping import Rounds, ping, ping_list, ping_rounds
from ._replies import Family, Reply, State
from ._request import Options
from ._stop import Stop

# The module's version; library_version() is the C library's that runs.
__version__ = "0.5.0"

__all__ = [
    "ping",
    "ping_list",
    "ping_rounds",
    "ping_host",
    "multiping",
    "events",
    "async_ping_host",
    "async_multiping",
    "async_events",
    "Rounds",
    "Reply",
    "Host",
    "IcmpError",
    "Event",
    "Events",
    "AsyncEvents",
    "Options",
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
