"""multiping(), ping_host(), events() and their asyncio forms, in the test
network of tests/e2e/linux/netns-run: counts with statistics per host as
listed, why a host did not answer, the events as they come, and stops
that leave no launcher behind."""

import asyncio
import os
import re
import subprocess
import threading
import time
import unittest

import varnel

SILENT = os.environ.get("VARNEL_SILENT_HOST", "")
UNREACHABLE = os.environ.get("VARNEL_UNREACHABLE_HOST", "")
UNREACHABLE6 = os.environ.get("VARNEL_UNREACHABLE_HOST6", "")
BEYOND = os.environ.get("VARNEL_BEYOND_HOST", "")
ROUTER = re.compile(r"10\.77\.0\.\d+|fd77::[0-9a-f]+")
QUICK = {"interval": 0.05, "timeout": 0.4}
# The router sends destination unreachable at most five in a burst, then one
# a second, for the whole test network: probes a second apart each get
# through once the burst is spent by the tests before.
ROUTED = {"count": 2, "interval": 1.0, "timeout": 0.4}


def launchers_left() -> int:
    """This process's children: launchers that a call left running."""
    left = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            # A process's name may hold any bytes.
            with open(f"/proc/{pid}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        left += fields[1] == str(os.getpid()).encode()
    return left


class Counts(unittest.TestCase):
    def test_each_host_as_listed_with_its_statistics_and_state(self):
        hosts = ["127.0.0.1", "localhost", SILENT, UNREACHABLE, UNREACHABLE6, "::1",
                 "nonexistent.invalid", "127.0.0.1"]
        results = varnel.multiping(hosts, **ROUTED)
        self.assertEqual([host.host for host in results], hosts, "duplicates kept, in order")
        self.assertEqual(
            [(host.state, host.packets_sent, host.packets_received, host.family) for host in results],
            [
                ("answered", 2, 2, "ipv4"),
                ("answered", 2, 2, "ipv4"),
                ("no reply", 2, 0, "ipv4"),
                ("unreachable", 2, 0, "ipv4"),
                ("unreachable", 2, 0, "ipv6"),
                ("answered", 2, 2, "ipv6"),
                ("unresolved", 0, 0, None),
                ("answered", 2, 2, "ipv4"),
            ],
        )
        alive = results[0]
        self.assertTrue(alive.is_alive)
        self.assertEqual(alive.packet_loss, 0.0)
        self.assertEqual(len(alive.rtts_ms), 2)
        self.assertEqual(alive.min_rtt_ms, min(alive.rtts_ms))
        self.assertEqual(alive.max_rtt_ms, max(alive.rtts_ms))
        self.assertAlmostEqual(alive.avg_rtt_ms, sum(alive.rtts_ms) / 2, places=6)
        self.assertAlmostEqual(alive.jitter_ms, abs(alive.rtts_ms[1] - alive.rtts_ms[0]), places=6)
        self.assertLess(abs(alive.sent_at - time.time()), 5)
        silent = results[2]
        self.assertEqual((silent.is_alive, silent.packet_loss, silent.probes_ms), (False, 1.0, [None] * 2))
        self.assertIsNone(silent.avg_rtt_ms)
        for host, kind in ((results[3], 3), (results[4], 1)):
            self.assertEqual(host.icmp_error.type, kind, "destination unreachable")
            self.assertRegex(host.icmp_error.source, ROUTER)
        self.assertEqual(results[6].address, None)

    def test_time_exceeded_from_the_router_on_the_way(self):
        host = varnel.ping_host(BEYOND, count=2, ttl=1, **QUICK)
        self.assertEqual(host.state, "time exceeded")
        self.assertEqual((host.icmp_error.type, host.icmp_error.code), (11, 0))
        self.assertRegex(host.icmp_error.source, ROUTER)

    def test_counts_as_varnel_ping_prints_them(self):
        # The build's tool, or the installed one on PATH.
        hosts = ["127.0.0.1", SILENT, "localhost"]
        tool = subprocess.run(
            [os.environ.get("VARNEL_PING", "varnel-ping"), "-q", "-c", "4", "-p", "100", "-t", "400", *hosts],
            capture_output=True, text=True, check=False,
        )
        printed = dict(
            re.findall(r"^(\S+) +: xmt/rcv/%loss = (\d+/\d+/\d+)%", tool.stderr, re.MULTILINE)
        )
        for host in varnel.multiping(hosts, count=4, interval=0.1, timeout=0.4):
            loss = f"{host.packets_sent}/{host.packets_received}/{int(host.packet_loss * 100)}"
            self.assertEqual(printed.get(host.host), loss, tool.stderr)

    def test_the_family_as_a_word_or_a_number(self):
        for family, state in (("ipv6", "answered"), (6, "answered"), (4, "unresolved")):
            self.assertEqual(varnel.ping_host("::1", count=1, family=family, **QUICK).state, state)

    def test_what_cannot_make_a_ping(self):
        for options in (
            {"count": 0},
            {"count": 1.5},
            {"interval": -1},
            {"family": 5},
            {"payload_size": 65508},
            {"ttl": 0},
            {"traffic_class": 256},
            {"send_interval": 0},
            {"source": 7},
        ):
            with self.subTest(options), self.assertRaises(varnel.BadArgument):
                varnel.multiping(["127.0.0.1"], **options)
        with self.assertRaises(TypeError):
            varnel.multiping(["127.0.0.1"], colour="red")
        with self.assertRaises(varnel.LauncherFailed):
            varnel.ping_host("127.0.0.1", count=1, source="10.99.99.99")

    def test_a_stop_hands_over_what_was_known(self):
        stop = varnel.Stop()
        threading.Timer(0.4, stop.stop).start()
        with self.assertRaises(varnel.Stopped) as caught:
            varnel.multiping(["127.0.0.1", SILENT], count=100, interval=0.1, stop=stop)
        first, silent = caught.exception.hosts
        self.assertGreaterEqual(first.packets_received, 2)
        self.assertEqual(first.state, "answered")
        self.assertEqual(silent.packets_received, 0)
        self.assertEqual(launchers_left(), 0)


class Events(unittest.TestCase):
    def test_a_reply_comes_as_it_is_read_not_when_the_call_ends(self):
        started = time.monotonic()
        with varnel.events(["127.0.0.1", SILENT], count=1, timeout=1.0) as run:
            heard = [(event.kind, event.host, time.monotonic() - started) for event in run]
        ended = time.monotonic() - started
        reply = next(at for kind, host, at in heard if kind == "reply")
        self.assertLess(reply, 0.5, "the reply waited for the silent host")
        self.assertGreaterEqual(ended, 1.0)
        self.assertEqual([kind for kind, host, _ in heard if host == SILENT], ["sent", "lost"])
        self.assertEqual([host.state for host in run.hosts], ["answered", "no reply"])

    def test_a_send_the_system_refuses_is_lost_and_refused(self):
        # The test network's broadcast address, without leave to broadcast.
        with varnel.events(["10.77.0.255", SILENT], count=1, timeout=0.3) as run:
            lost = {event.index: event.refused for event in run if event.kind == "lost"}
        self.assertEqual(lost, {0: True, 1: False})

    def test_an_icmp_error_says_who_sent_it(self):
        with varnel.events([UNREACHABLE], **ROUTED) as run:
            errors = [event for event in run if event.kind == "icmp error"]
        self.assertEqual(errors[0].icmp_type, 3)
        self.assertRegex(errors[0].source, ROUTER)

    def test_closed_early_it_stops_its_launchers(self):
        with varnel.events([SILENT], count=100, interval=0.1) as run:
            next(run)
        self.assertEqual(launchers_left(), 0)


class Async(unittest.TestCase):
    def test_calls_side_by_side(self):
        async def both():
            return await asyncio.gather(
                varnel.async_ping_host("127.0.0.1", count=2, **QUICK),
                varnel.async_multiping(["localhost", SILENT], count=2, **QUICK),
            )

        one, many = asyncio.run(both())
        self.assertEqual(one.packets_received, 2)
        self.assertEqual([host.state for host in many], ["answered", "no reply"])

    def test_a_cancelled_task_leaves_no_launcher(self):
        async def cancelled():
            task = asyncio.create_task(
                varnel.async_multiping([SILENT] * 300, count=50, interval=0.1, timeout=2.0)
            )
            await asyncio.sleep(0.5)
            running = launchers_left()
            started = time.monotonic()
            task.cancel()
            with self.assertRaises(asyncio.CancelledError):
                await task
            return running, time.monotonic() - started, launchers_left()

        running, took, left = asyncio.run(cancelled())
        self.assertGreater(running, 0)
        self.assertLess(took, 1.0, "the cancel waited for the call")
        self.assertEqual(left, 0)

    def test_events_as_an_async_iterator(self):
        async def read():
            async with varnel.async_events(["127.0.0.1"], count=3, interval=0.05) as run:
                kinds = [event.kind async for event in run]
            async with varnel.async_events([SILENT], count=100, interval=0.1) as early:
                await early.__anext__()
            return kinds, run.hosts, launchers_left()

        kinds, hosts, left = asyncio.run(read())
        self.assertEqual(kinds, ["sent", "reply"] * 3)
        self.assertEqual(hosts[0].packets_received, 3)
        self.assertEqual(left, 0)


if __name__ == "__main__":
    unittest.main()
