"""The Python module against a built or installed C library and launcher,
inside the test network of tests/e2e/linux/netns-run. A stand-in launcher
(VARNEL_STAND_IN_LAUNCHER) misbehaves as VARNEL_STAND_IN says."""

import contextlib
import errno
import math
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import varnel

STAND_IN = os.environ.get("VARNEL_STAND_IN_LAUNCHER")


def _standing_in(behaviour, **options):
    """Pings 127.0.0.1 through the stand-in launcher, misbehaving so."""
    os.environ["VARNEL_STAND_IN"] = behaviour
    try:
        return varnel.ping(["127.0.0.1"], launcher=STAND_IN, **options)
    finally:
        del os.environ["VARNEL_STAND_IN"]


class Ping(unittest.TestCase):
    def test_each_host_gets_a_reply_and_a_state(self):
        replies = varnel.ping(["127.0.0.1", "localhost", "nonexistent.invalid"], timeout=1.0)
        self.assertEqual(list(replies), ["127.0.0.1", "localhost", "nonexistent.invalid"])
        for host in ("127.0.0.1", "localhost"):
            self.assertEqual(replies[host].state, "answered")
            self.assertLess(replies[host].rtt, 1.0)
        self.assertEqual(replies["nonexistent.invalid"], varnel.Reply(None, "unresolved"))

    def test_a_list_keeps_each_host_as_listed_with_its_address(self):
        hosts = ["localhost", "127.0.0.1", "localhost", "::1", "nonexistent.invalid"]
        replies = varnel.ping_list(hosts, timeout=1.0, family="any")
        self.assertEqual([reply.host for reply in replies], hosts)
        self.assertEqual(
            [(reply.state, reply.address, reply.family) for reply in replies],
            [
                ("answered", "127.0.0.1", "ipv4"),
                ("answered", "127.0.0.1", "ipv4"),
                ("answered", "127.0.0.1", "ipv4"),
                ("answered", "::1", "ipv6"),
                ("unresolved", None, None),
            ],
        )
        # The mapping keeps one key per host, as it always has.
        self.assertEqual(list(varnel.ping(hosts, timeout=1.0, family="any")), sorted(set(hosts), key=hosts.index))

    def test_an_interval_below_the_launchers_pace(self):
        hosts = [f"127.0.{k // 250}.{k % 250 + 1}" for k in range(600)]
        started = time.monotonic()
        replies = varnel.ping(hosts, timeout=0.5, interval=0.001)
        took = time.monotonic() - started
        self.assertEqual({reply.state for reply in replies.values()}, {"answered"})
        # At the launcher's own 10 ms the sends alone would take 6 s.
        self.assertLess(took, 3.0)

    def test_rounds_come_in_order_at_the_period(self):
        silent = os.environ["VARNEL_SILENT_HOST"]
        started = time.monotonic()
        rounds = list(varnel.ping_rounds(["127.0.0.1", silent], count=4, period=0.1, timeout=0.5))
        took = time.monotonic() - started
        self.assertEqual([number for number, _ in rounds], [0, 1, 2, 3])
        for _, replies in rounds:
            self.assertEqual(replies["127.0.0.1"].state, "answered")
            self.assertEqual(replies[silent], varnel.Reply(None, "no reply"))
        # Rounds overlap while the silent host is waited for: 0.3 s of
        # periods and one time-out, not four time-outs.
        self.assertLess(took, 1.6)

    def test_leaving_the_rounds_early_stops_the_run(self):
        silent = os.environ["VARNEL_SILENT_HOST"]
        started = time.monotonic()
        for number, _ in varnel.ping_rounds([silent], count=None, period=0.05, timeout=0.2):
            if number == 2:
                break
        self.assertLess(time.monotonic() - started, 3.0)

    def test_rounds_held_elsewhere_stop_where_their_block_ends(self):
        silent = os.environ["VARNEL_SILENT_HOST"]

        def running() -> bool:
            return any(thread.name == "varnel rounds" for thread in threading.enumerate())

        for stop in ("with", "close"):
            with self.subTest(stop):
                rounds = varnel.ping_rounds([silent], count=None, period=0.05, timeout=0.2)
                with rounds if stop == "with" else contextlib.nullcontext(rounds):
                    for number, _ in rounds:
                        if number == 2:
                            break
                    self.assertTrue(running(), "held, the run goes on")
                    if stop == "close":
                        rounds.close()
                self.assertFalse(running(), "the run outlived its rounds")

    def test_a_stop_ends_its_own_calls_alone_with_what_was_known(self):
        silent = os.environ["VARNEL_SILENT_HOST"]
        hosts = ["127.0.0.1", silent]
        other = {}

        def ping_alongside():
            started = time.monotonic()
            other["replies"] = varnel.ping(hosts, timeout=2.0)
            other["took"] = time.monotonic() - started

        alongside = threading.Thread(target=ping_alongside)
        alongside.start()
        stop = varnel.Stop()
        threading.Timer(0.3, stop.stop).start()
        started = time.monotonic()
        with self.assertRaises(varnel.Stopped) as caught:
            varnel.ping(hosts, timeout=2.0, stop=stop)
        took = time.monotonic() - started
        self.assertLess(took, 1.5, "the stopped call waited out its time-out")
        self.assertEqual(caught.exception.replies["127.0.0.1"].state, "answered")
        self.assertEqual(caught.exception.replies[silent].state, "no reply")
        # Rounds that the same Stop, already asked, is given end at once;
        # so do rounds left early, and neither stops the other thread's call.
        self.assertEqual(list(varnel.ping_rounds(hosts, count=None, stop=stop)), [])
        with varnel.ping_rounds(hosts, count=None, period=0.1, timeout=2.0) as rounds:
            next(rounds)
        alongside.join()
        self.assertTrue(stop.stopped)
        self.assertEqual(other["replies"][silent].state, "no reply")
        self.assertGreaterEqual(other["took"], 2.0)

    def test_a_silent_host_gives_no_reply(self):
        silent = os.environ["VARNEL_SILENT_HOST"]
        self.assertEqual(varnel.ping([silent], timeout=0.2)[silent], varnel.Reply(None, "no reply"))

    def test_times_in_fractions_of_a_millisecond_by_family(self):
        silent6 = os.environ["VARNEL_SILENT_HOST6"]
        hosts = ["127.0.0.1", "::1", silent6]
        cases = [
            ("ipv4", ["answered", "unresolved", "unresolved"]),
            ("ipv6", ["unresolved", "answered", "no reply"]),
            ("any", ["answered", "answered", "no reply"]),
        ]
        for family, states in cases:
            with self.subTest(family):
                replies = varnel.ping(hosts, timeout=0.3, family=family)
                self.assertEqual([replies[host].state for host in hosts], states)
                for reply in replies.values():
                    if reply.state == "answered":
                        self.assertLess(reply.rtt_ms, 20.0)
                        self.assertAlmostEqual(reply.rtt, reply.rtt_ms / 1000)
                        self.assertEqual(reply.resolution_ms, 0.001)
                    else:
                        self.assertIsNone(reply.rtt_ms)
        self.assertEqual(varnel.ping(["::1"])["::1"].state, "unresolved", "IPv4 unless asked")
        rounds = list(varnel.ping_rounds(["::1"], count=2, period=0.05, family="ipv6"))
        self.assertEqual([replies["::1"].state for _, replies in rounds], ["answered"] * 2)

    def test_arguments_that_cannot_make_a_ping(self):
        cases = [
            ("no host", [], {}),
            ("bytes for a host", [b"127.0.0.1"], {}),
            ("one str for the hosts", "10.0.0.1", {}),
            ("bytes for the hosts", b"127.0.0.1", {}),
            ("a host holding |", ["a|b"], {}),
            ("a host holding NUL", ["127.0.0.1\x00evil"], {}),
            ("a host with a lone surrogate", ["\ud800"], {}),
            ("a negative time-out", ["127.0.0.1"], {"timeout": -1}),
            ("an infinite time-out", ["127.0.0.1"], {"timeout": math.inf}),
            ("a time-out that is no number", ["127.0.0.1"], {"timeout": "1"}),
            ("a negative limit", ["127.0.0.1"], {"limit": -0.5}),
            ("a launcher that is no path", ["127.0.0.1"], {"launcher": 7}),
            ("an interval under a millisecond", ["127.0.0.1"], {"interval": 0.0004}),
            ("an interval over a minute", ["127.0.0.1"], {"interval": 61}),
            ("an interval that is no number", ["127.0.0.1"], {"interval": "0.001"}),
            ("a family that is none", ["127.0.0.1"], {"family": "ipv5"}),
        ]
        for name, hosts, options in cases:
            with self.subTest(name), self.assertRaises(ValueError) as caught:
                varnel.ping(hosts, **options)
            self.assertEqual(caught.exception.status, "VARNEL_E_ARGUMENT")

    def test_a_limit_beyond_the_clock_is_no_limit(self):
        for limit in (sys.maxsize, math.inf):
            with self.subTest(limit=limit):
                reply = varnel.ping(["127.0.0.1"], limit=limit)["127.0.0.1"]
                self.assertEqual(reply.state, "answered")

    def test_a_path_like_launcher(self):
        found = os.environ.get("VARNEL_LAUNCH") or shutil.which("varnel-launch")
        if not found:
            self.skipTest("no launcher named by VARNEL_LAUNCH or on PATH")
        launcher = pathlib.Path(found)
        self.assertEqual(varnel.ping(["127.0.0.1"], launcher=launcher)["127.0.0.1"].state, "answered")

    def test_a_refusal_names_the_launcher_and_the_remedies(self):
        if not STAND_IN:
            self.skipTest("no stand-in launcher (VARNEL_STAND_IN_LAUNCHER)")
        with self.assertRaises(varnel.IcmpRefused) as caught:
            _standing_in("refuse", timeout=0.1, limit=5.0)
        refused = caught.exception
        self.assertEqual(refused.errno, errno.EPERM)
        self.assertEqual(refused.filename, STAND_IN)
        self.assertIn(f"setcap cap_net_raw+ep {STAND_IN}", str(refused))
        self.assertIn("ping_group_range", str(refused))

    def test_a_missing_library_names_the_package(self):
        script = "import varnel\ntry:\n    varnel.ping(['127.0.0.1'])\nexcept varnel.VarnelError as e:\n    print(type(e).__name__, e)"
        environment = dict(os.environ, VARNEL_CALLER_LIBRARY="/nonexistent/libvarnel-caller-c.so.0")
        out = subprocess.run(
            [sys.executable, "-c", script], env=environment, capture_output=True, text=True, check=True
        ).stdout
        self.assertTrue(out.startswith("NoLibrary "), out)
        self.assertIn("libvarnel-caller-c0", out)

    def test_an_interrupt_stops_the_launchers_at_once(self):
        # The child reports how long after the signal KeyboardInterrupt came,
        # and how many of its launchers were still there.
        script = (
            "import os, sys, time, varnel\n"
            "try:\n"
            "    varnel.ping([sys.argv[1]] * 300, timeout=4.0)\n"
            "    print('ended')\n"
            "except KeyboardInterrupt:\n"
            "    left = 0\n"
            "    for pid in filter(str.isdigit, os.listdir('/proc')):\n"
            "        try:\n"
            "            stat = open(f'/proc/{pid}/stat', 'rb').read()\n"
            "        except OSError:\n"
            "            continue\n"
            "        left += stat.rsplit(b')', 1)[1].split()[1] == str(os.getpid()).encode()\n"
            "    print('interrupted', time.monotonic(), left)\n"
        )
        child = subprocess.Popen(
            [sys.executable, "-c", script, os.environ["VARNEL_SILENT_HOST"]],
            stdout=subprocess.PIPE,
            text=True,
        )
        time.sleep(1.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
        said = out.split()
        self.assertEqual(said[0], "interrupted", out)
        self.assertLess(float(said[1]) - sent, 0.5, "KeyboardInterrupt came late")
        self.assertEqual(said[2], "0", "launchers were left running")

    def test_no_launcher_where_one_is_named_is_no_launcher_however_named(self):
        saved = os.environ.get("VARNEL_LAUNCH")
        os.environ["VARNEL_LAUNCH"] = "/nonexistent/varnel-launch"
        try:
            with self.assertRaises(varnel.NoLauncher):
                varnel.ping(["127.0.0.1"], timeout=0.1)
        finally:
            if saved is None:
                del os.environ["VARNEL_LAUNCH"]
            else:
                os.environ["VARNEL_LAUNCH"] = saved

    def test_each_failure_is_the_exception_a_program_catches(self):
        # (name, launcher, the stand-in's behaviour, built-in class, class)
        cases = [
            ("no such launcher", "/nonexistent/varnel-launch", "", FileNotFoundError, varnel.NoLauncher),
            ("a launcher that is a directory", "/tmp", "", OSError, varnel.CannotStart),
        ]
        if STAND_IN:
            cases += [
                ("ICMP refused", STAND_IN, "refuse", PermissionError, varnel.IcmpRefused),
                ("no ICMP service", STAND_IN, "no-service", OSError, varnel.LauncherFailed),
                ("no report", STAND_IN, "vanish", OSError, varnel.NoReport),
                ("the launcher failed", STAND_IN, "fail", OSError, varnel.LauncherFailed),
                ("the limit passed", STAND_IN, "stall", TimeoutError, varnel.LimitPassed),
            ]
        for name, launcher, behaviour, builtin, kind in cases:
            os.environ["VARNEL_STAND_IN"] = behaviour
            try:
                with self.subTest(name), self.assertRaises(builtin) as caught:
                    varnel.ping(["127.0.0.1"], timeout=0.1, limit=1.0, launcher=launcher)
            finally:
                del os.environ["VARNEL_STAND_IN"]
            self.assertIsInstance(caught.exception, kind)
            self.assertTrue(str(caught.exception))

    def test_no_launcher_anywhere(self):
        beside = os.path.join(os.path.dirname(sys.executable), "varnel-launch")
        if os.path.exists(beside):
            self.skipTest(f"a launcher lies beside this Python: {beside}")
        saved = {name: os.environ.pop(name, None) for name in ("VARNEL_LAUNCH", "PATH")}
        try:
            with self.assertRaises(FileNotFoundError) as caught:
                varnel.ping(["127.0.0.1"])
            self.assertIsInstance(caught.exception, varnel.NoLauncher)
        finally:
            for name, value in saved.items():
                if value is not None:
                    os.environ[name] = value

    def test_the_module_and_the_library_are_this_version(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "pyproject.toml")) as project:
            version = next(line for line in project if line.startswith("version")).split('"')[1]
        self.assertEqual(varnel.__version__, version)
        self.assertEqual(varnel.library_version(), version)


if __name__ == "__main__":
    unittest.main()
