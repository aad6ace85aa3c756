"""The Python module against a built or installed C library and launcher,
inside the test network of tests/e2e/linux/netns-run. A stand-in launcher
(VARNEL_STAND_IN_LAUNCHER) misbehaves as its first host says."""

import os
import sys
import unittest

import varnel

STAND_IN = os.environ.get("VARNEL_STAND_IN_LAUNCHER")


class Ping(unittest.TestCase):
    def test_each_host_gets_a_reply_and_a_state(self):
        replies = varnel.ping(["127.0.0.1", "localhost", "nonexistent.invalid"], timeout=1.0)
        self.assertEqual(list(replies), ["127.0.0.1", "localhost", "nonexistent.invalid"])
        for host in ("127.0.0.1", "localhost"):
            self.assertEqual(replies[host].state, "answered")
            self.assertLess(replies[host].rtt, 1.0)
        self.assertEqual(replies["nonexistent.invalid"], varnel.Reply(None, "unresolved"))

    def test_a_silent_host_gives_no_reply(self):
        silent = os.environ["VARNEL_SILENT_HOST"]
        self.assertEqual(varnel.ping([silent], timeout=0.2)[silent], varnel.Reply(None, "no reply"))

    def test_arguments_that_cannot_make_a_ping(self):
        cases = [
            ("no host", [], {}),
            ("bytes for a host", [b"127.0.0.1"], {}),
            ("a host holding |", ["a|b"], {}),
            ("a negative time-out", ["127.0.0.1"], {"timeout": -1}),
            ("a time-out that is no number", ["127.0.0.1"], {"timeout": "1"}),
            ("a negative limit", ["127.0.0.1"], {"limit": -0.5}),
        ]
        for name, hosts, options in cases:
            with self.subTest(name), self.assertRaises(ValueError) as caught:
                varnel.ping(hosts, **options)
            self.assertEqual(caught.exception.status, "VARNEL_E_ARGUMENT")

    def test_a_limit_beyond_the_clock_is_no_limit(self):
        self.assertEqual(varnel.ping(["127.0.0.1"], limit=sys.maxsize)["127.0.0.1"].state, "answered")

    def test_each_failure_is_the_exception_a_program_catches(self):
        cases = [
            ("no such launcher", "/nonexistent/varnel-launch", "127.0.0.1", OSError, varnel.CannotStart),
            ("a launcher that is a directory", "/tmp", "127.0.0.1", OSError, varnel.CannotStart),
        ]
        if STAND_IN:
            cases += [
                ("ICMP refused", STAND_IN, "refuse", PermissionError, varnel.IcmpRefused),
                ("no report", STAND_IN, "vanish", OSError, varnel.NoReport),
                ("the launcher failed", STAND_IN, "fail", OSError, varnel.LauncherFailed),
                ("the limit passed", STAND_IN, "stall", TimeoutError, varnel.LimitPassed),
            ]
        for name, launcher, host, builtin, kind in cases:
            with self.subTest(name), self.assertRaises(builtin) as caught:
                varnel.ping([host], timeout=0.1, limit=1.0, launcher=launcher)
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

    def test_the_library_is_this_version(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "pyproject.toml")) as project:
            version = next(line for line in project if line.startswith("version")).split('"')[1]
        self.assertEqual(varnel.library_version(), version)


if __name__ == "__main__":
    unittest.main()
