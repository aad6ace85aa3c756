"""The exceptions of a ping that did not deliver, one per C status."""

from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from ._hosts import Host
    from ._replies import Reply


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
    request was not sent yet is "not sent"); `results` the same as
    ping_list() gives them, and `hosts` what multiping() would have
    returned."""

    status = "VARNEL_E_STOPPED"

    def __init__(self, message: str, launcher_errors: str = "") -> None:
        super().__init__(message, launcher_errors)
        self.replies: dict[str, Reply] = {}
        self.results: list[Reply] = []  # as ping_list() gives them
        self.hosts: list[Host] = []  # as multiping() gives them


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
