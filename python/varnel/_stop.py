"""Stops aimed at the calls given them, and the wait that lets an interrupt in."""

from __future__ import annotations

import ctypes
import threading
import queue
from typing import Any, Callable, Generator, Optional, TypeVar

from ._library import _library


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


def _call_stoppable(lib: ctypes.CDLL, stop: _CallStop, *arguments: Any) -> int:
    """varnel_ping_stoppable with `arguments` and this call's stop, waited
    for as _run_stoppable() waits."""
    return _run_stoppable(lib, stop, lambda: lib.varnel_ping_stoppable(*arguments, stop.handle))


def _run_stoppable(lib: ctypes.CDLL, stop: _CallStop, call: Callable[[], int]) -> int:
    """Runs `call` (a C call that `stop` stops, returning a result) on a
    worker thread and waits for it in short steps, so that a
    KeyboardInterrupt (or another exception from a signal handler) reaches
    this thread at once; then this call is stopped, waited for, and the
    exception goes on. The worker's end is told by an Event:
    Thread.is_alive() may say False once a join was interrupted."""
    done: dict[str, int] = {}
    finished = threading.Event()

    def work() -> None:
        try:
            done["result"] = call()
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


T = TypeVar("T")


def _streamed(
    stop: _CallStop,
    call: Callable[[Callable[[T], None]], int],
    name: str,
    leaving: Callable[[], None] = lambda: None,
) -> Generator[T, None, int]:
    """Runs `call` (a C call that `stop` stops, returning a result) on a
    worker thread, handing it a `put` for what it hears, and yields each
    piece on the reader's thread as it comes. Left early or interrupted, it
    runs `leaving`, stops the call and waits until it has ended. Returns the
    call's result, or raises what the call raised; closes `stop` either
    way."""
    heard: "queue.Queue[T]" = queue.Queue()
    done: dict[str, Any] = {}
    finished = threading.Event()

    def work() -> None:
        try:
            done["result"] = call(heard.put)
        except BaseException as error:  # handed to the reader
            done["error"] = error
        finally:
            finished.set()

    try:
        threading.Thread(target=work, name=name, daemon=True).start()
    except BaseException:
        stop.close()
        raise
    try:
        while not (finished.is_set() and heard.empty()):
            try:
                yield heard.get(timeout=0.05)
            except queue.Empty:
                pass
    finally:
        if not finished.is_set():
            leaving()
            stop.request()
            while not finished.wait(0.05):
                pass
        stop.close()
    if "error" in done:
        raise done["error"]
    return int(done.get("result", 0))
