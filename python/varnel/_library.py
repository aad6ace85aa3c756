"""The C interface's library, loaded once, with each function's C types."""

from __future__ import annotations

import ctypes
import os
import sys
from typing import Optional

from ._errors import NoLibrary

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
    5: "unreachable",
    6: "time exceeded",
}
_FAMILIES = {"any": 0, "ipv4": 1, "ipv6": 2, 4: 1, 6: 2}
_EVENT_KINDS = ("sent", "reply", "icmp error", "lost")


class _Event(ctypes.Structure):
    """varnel_event, as the library fills it."""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("host", ctypes.c_size_t),
        ("probe", ctypes.c_uint64),
        ("at_us", ctypes.c_int64),
        ("round_trip_us", ctypes.c_uint32),
        ("data_bytes", ctypes.c_uint32),
        ("ttl", ctypes.c_int),
        ("tos", ctypes.c_int),
        ("icmp_type", ctypes.c_uint8),
        ("icmp_code", ctypes.c_uint8),
        ("source", ctypes.c_char_p),
        ("refused", ctypes.c_int),
    ]


# varnel_round_callback: (context, round, result) -> nonzero to go on.
_ROUND_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p)
# varnel_event_callback: (context, event).
_EVENT_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Event))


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
    _load_requests(lib)
    lib.varnel_stop_new.restype = ctypes.c_void_p
    lib.varnel_stop_new.argtypes = []
    for name in ("varnel_stop_request", "varnel_stop_free"):
        getattr(lib, name).restype = None
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    return lib


def _load_requests(lib: ctypes.CDLL) -> None:
    """The C types of the request calls and of the statistics of a result."""
    request, result, size = ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t
    lib.varnel_request_new.restype = request
    lib.varnel_request_new.argtypes = []
    lib.varnel_request_free.restype = None
    lib.varnel_request_free.argtypes = [request]
    for name, argument in (
        ("launcher", ctypes.c_char_p),
        ("count", ctypes.c_uint64),
        ("period_us", ctypes.c_int64),
        ("timeout_ms", ctypes.c_int32),
        ("interval_ms", ctypes.c_int32),
        ("limit_ms", ctypes.c_int64),
        ("errors", ctypes.c_int),
        ("family", ctypes.c_int),
        ("stop", ctypes.c_void_p),
        ("source", ctypes.c_char_p),
        ("data_bytes", ctypes.c_int32),
        ("random_data", ctypes.c_int),
        ("ttl", ctypes.c_int),
        ("tos", ctypes.c_int),
        ("dont_fragment", ctypes.c_int),
        ("device", ctypes.c_char_p),
    ):
        function = getattr(lib, "varnel_request_set_" + name)
        function.restype = ctypes.c_int
        function.argtypes = [request, argument]
    lib.varnel_request_set_events.restype = ctypes.c_int
    lib.varnel_request_set_events.argtypes = [request, _EVENT_CALLBACK, ctypes.c_void_p]
    lib.varnel_request_ping.restype = result
    lib.varnel_request_ping.argtypes = [request, ctypes.POINTER(ctypes.c_char_p), size]
    for name, restype in (
        ("sent", ctypes.c_uint64),
        ("received", ctypes.c_uint64),
        ("is_alive", ctypes.c_int),
        ("loss", ctypes.c_double),
        ("min_us", ctypes.c_double),
        ("avg_us", ctypes.c_double),
        ("max_us", ctypes.c_double),
        ("jitter_us", ctypes.c_double),
        ("family", ctypes.c_int),
        ("icmp_from", ctypes.c_char_p),
    ):
        function = getattr(lib, "varnel_result_" + name)
        function.restype = restype
        function.argtypes = [result, size]
    lib.varnel_result_probe_us.restype = ctypes.c_uint32
    lib.varnel_result_probe_us.argtypes = [result, size, ctypes.c_uint64]
    lib.varnel_result_icmp_error.restype = ctypes.c_int
    lib.varnel_result_icmp_error.argtypes = [
        result,
        size,
        ctypes.POINTER(ctypes.c_uint8),
        ctypes.POINTER(ctypes.c_uint8),
    ]
    lib.varnel_result_sent_at_us.restype = ctypes.c_int
    lib.varnel_result_sent_at_us.argtypes = [result, size, ctypes.POINTER(ctypes.c_int64)]


_lib: Optional[ctypes.CDLL] = None


def _library() -> ctypes.CDLL:
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def library_version() -> str:
    """The version of the C library that runs, "MAJOR.MINOR.PATCH"."""
    return _library().varnel_version().decode()


def _default_launcher(lib: ctypes.CDLL) -> str:
    buffer = ctypes.create_string_buffer(4096)
    needed = lib.varnel_default_launcher(buffer, len(buffer))
    if needed >= len(buffer):
        buffer = ctypes.create_string_buffer(needed + 1)
        lib.varnel_default_launcher(buffer, len(buffer))
    return os.fsdecode(buffer.value)
