"""The calls of asyncio: awaitable multiping() and ping_host(), and events
as an async iterator. Each call runs on a thread of its own; cancelling it
stops its launchers at once, and it returns once they have ended."""

from __future__ import annotations

import asyncio
import threading
from typing import (
    TYPE_CHECKING,
    Any,
    AsyncGenerator,
    AsyncIterator,
    Callable,
    Iterable,
    Optional,
    TypeVar,
)

from ._errors import BadArgument
from ._hosts import Event, Host, _event, _finish
from ._request import Options, _asked, _Asked, _call_stop, _run
from ._stop import _CallStop

if TYPE_CHECKING:
    from typing_extensions import Unpack

T = TypeVar("T")


def _settle(done: "asyncio.Future[Any]", value: Any, error: Optional[BaseException]) -> None:
    if done.done():
        return
    if error is not None:
        done.set_exception(error)
    else:
        done.set_result(value)


async def _until_done(done: "asyncio.Future[T]", call: _CallStop) -> T:
    """Waits for `done`; cancelled, stops the call, waits for it all the
    same (it ends at once) and is cancelled then."""
    try:
        return await asyncio.shield(done)
    except asyncio.CancelledError:
        call.request()
        while not done.done():
            try:
                await asyncio.shield(done)
            except asyncio.CancelledError:
                continue
            except BaseException:
                break
        raise


async def _in_thread(asked: _Asked, work: Callable[[_CallStop], T]) -> T:
    loop = asyncio.get_running_loop()
    done: "asyncio.Future[T]" = loop.create_future()
    call = _call_stop(asked)

    def worker() -> None:
        value: Any = None
        error: Optional[BaseException] = None
        try:
            value = work(call)
        except BaseException as failure:  # handed to the awaiting task
            error = failure
        try:
            loop.call_soon_threadsafe(_settle, done, value, error)
        except RuntimeError:
            pass  # the loop has closed: nobody waits

    try:
        threading.Thread(target=worker, name="varnel async", daemon=True).start()
        return await _until_done(done, call)
    finally:
        if done.done():
            call.close()


async def async_multiping(
    hosts: Iterable[str],
    count: int = 2,
    interval: float = 0.5,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> list[Host]:
    """multiping(), awaited: a Host per host as listed. Cancelling the task
    stops this call's launchers at once."""
    asked = _asked(hosts, count, interval, timeout, options)
    return await _in_thread(asked, lambda call: _finish(_run(asked, call), asked))


async def async_ping_host(
    host: str,
    count: int = 4,
    interval: float = 1.0,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> Host:
    """ping_host(), awaited."""
    if not isinstance(host, str):
        raise BadArgument(f"host must be a str, not {host!r}")
    return (await async_multiping([host], count, interval, timeout, **options))[0]


class AsyncEvents(AsyncIterator[Event]):
    """The events of one async_events() call as they come; once they have
    all come, `hosts` holds the call's Host per host. The call stops, its
    launchers with it, at once when its task is cancelled, when this is
    closed (aclose(), the end of an `async with` block over it), or when
    the loop finalizes it once nothing refers to it; a loop left by `break`
    stops it only then: hold it in `async with` for a stop where the block
    ends."""

    def __init__(self, asked: _Asked) -> None:
        self.hosts: Optional[list[Host]] = None
        self._events = self._stream(asked)

    def __aiter__(self) -> "AsyncEvents":
        return self

    async def __anext__(self) -> Event:
        return await self._events.__anext__()

    async def aclose(self) -> None:
        """Stops the call, if it is still going, and waits until it has."""
        await self._events.aclose()

    async def __aenter__(self) -> "AsyncEvents":
        return self

    async def __aexit__(self, *exception: object) -> None:
        await self.aclose()

    async def _stream(self, asked: _Asked) -> AsyncGenerator[Event, None]:
        loop = asyncio.get_running_loop()
        heard: "asyncio.Queue[Optional[Event]]" = asyncio.Queue()

        def hear(event: Optional[Event]) -> None:
            try:
                loop.call_soon_threadsafe(heard.put_nowait, event)
            except RuntimeError:
                pass  # the loop has closed: nobody reads

        def work(call: _CallStop) -> list[Host]:
            try:
                told = _run(asked, call, lambda event: hear(_event(asked.names, event)))
                return _finish(told, asked)
            finally:
                hear(None)

        ended = asyncio.ensure_future(_in_thread(asked, work))
        try:
            while (event := await heard.get()) is not None:
                yield event
            self.hosts = await ended
        finally:
            if not ended.done():
                ended.cancel()
                await asyncio.wait([ended])


def async_events(
    hosts: Iterable[str],
    count: int = 1,
    interval: float = 1.0,
    timeout: float = 2.0,
    **options: Unpack[Options],
) -> AsyncEvents:
    """events(), as an async iterator: `async with async_events(...) as
    run: async for event in run: ...`. Failures raise when the events are
    read. To be called where an event loop runs."""
    return AsyncEvents(_asked(hosts, count, interval, timeout, options))
