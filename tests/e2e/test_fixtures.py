"""The suites' own fixtures: a database server a suite starts never outlives
the suite, however the suite ends (kill -9 included); a held run that ends
before its utility is ready fails the wait at once, with its output.

Each server case starts a suite of its own: a Python process that opens the
database fixture, says where its server is, and then ends as the case says."""

import os
import signal
import subprocess
import sys
import time
import unittest

import harness

# How long the server may take to go once its suite has ended: a bound on a
# wait, not a measure of speed.
GONE_WITHIN = 10

# The suite: opens the fixture, prints the server's process id and data
# directory, then ends as told on its standard input ("exit": leaves the
# fixture and ends; anything else: waits to be killed).
SUITE = """
import os, sys, time
import harness
db = harness.PgFixture().__enter__()
with open(os.path.join(db._datadir, "postmaster.pid")) as f:
    print(f.readline().strip(), db._tmp, flush=True)
if sys.stdin.readline().strip() == "exit":
    db.__exit__(None, None, None)
    sys.exit(0)
time.sleep(600)
"""


class ServerCleanupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if harness.is_windows():
            harness.skip_test("under wine the database fixture starts no server "
                              "(see harness.PgFixture)")

    def start_suite(self):
        """A suite with its server up: the process, the server's process id
        and the fixture's directory."""
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
        # In a process group of its own, as CTest starts a suite.
        suite = subprocess.Popen([sys.executable, "-c", SUITE], env=env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end_suite, suite)
        line = suite.stdout.readline().split()
        if len(line) != 2:
            suite.kill()
            self.fail(f"the suite did not start its server: {line!r} "
                      f"{suite.communicate()[1]!r}")
        pid, tmp = int(line[0]), line[1].decode()
        self.addCleanup(self.stop_leftover, pid, tmp)
        self.assertTrue(harness.alive(pid))
        return suite, pid, tmp

    def end_suite(self, suite):
        if suite.poll() is None:
            suite.kill()
        suite.communicate()

    def stop_leftover(self, pid, tmp):
        """What a failed case left: the server is stopped here."""
        if harness.alive(pid):
            os.kill(pid, signal.SIGQUIT)  # the server's own immediate stop
        subprocess.run(["rm", "-rf", tmp], check=False)

    def assertServerGone(self, pid, tmp, why):
        deadline = time.monotonic() + GONE_WITHIN
        while (harness.alive(pid) or os.path.exists(tmp)) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(harness.alive(pid),
                         f"the server still runs {GONE_WITHIN} s after {why}")
        self.assertFalse(os.path.exists(tmp),
                         f"the server's files are still there {GONE_WITHIN} s after {why}")

    def test_the_server_goes_with_its_suite(self):
        cases = {
            "the suite left the fixture": None,
            "kill -9 of the suite": lambda suite: suite.send_signal(signal.SIGKILL),
            "kill -9 of the suite's process group": lambda suite: os.killpg(
                suite.pid, signal.SIGKILL),
            "SIGTERM to the suite (a time limit)": lambda suite: suite.send_signal(
                signal.SIGTERM),
        }
        for case, end in cases.items():
            with self.subTest(case=case):
                suite, pid, tmp = self.start_suite()
                if end is None:
                    suite.stdin.write(b"exit\n")
                    suite.stdin.flush()
                    suite.wait(timeout=60)
                else:
                    end(suite)
                self.assertServerGone(pid, tmp, case)


# A suite whose database cannot start: the server's programs are not found.
SUITE_WITHOUT_SERVER = """
import unittest
import harness
harness._pg_bindir = lambda: None

class NeedsTheServer(harness.DatabaseTestCase):
    def test_anything(self):
        pass

unittest.main()
"""


class DatabaseUnavailableTest(unittest.TestCase):
    """A suite whose server cannot start ends at once, saying why: failed
    where the database is required (FGAC_REQUIRE_DB=1, as in CI), else
    skipped (CTest's code 77)."""

    def test_a_suite_without_its_server_ends_at_once_saying_why(self):
        if harness.is_windows():
            harness.skip_test("under wine the database fixture starts no server "
                              "(see harness.PgFixture)")
        for required, code in (("1", 1), ("", harness.SKIP)):
            with self.subTest(FGAC_REQUIRE_DB=required):
                env = dict(os.environ, FGAC_REQUIRE_DB=required,
                           PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
                res = subprocess.run([sys.executable, "-c", SUITE_WITHOUT_SERVER], env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=120)
                self.assertEqual(res.returncode, code, res.stdout + res.stderr)
                self.assertIn(b"cannot start the test database: PostgreSQL server "
                              b"binaries not found", res.stdout)


class HeldRunTest(unittest.TestCase):
    """A held run whose program ends before its utility is ready (here: the
    utility cannot be found) fails the wait at once, with the program's
    output, not at the wait's limit."""

    def test_a_run_that_ends_first_fails_the_wait_at_once(self):
        run = harness.HeldRun(["DIRECTION=EXP", "USERID=u/p@db", "LOG=x.log"],
                              {"FGAC_TESTDB": "none"}, os.devnull + ".never",
                              program=harness.testdb_program(), stdin=subprocess.DEVNULL)
        self.addCleanup(run.kill)
        started = time.monotonic()
        with self.assertRaises(AssertionError) as caught:
            run.wait_until(lambda: False, "the utility did not get to work", timeout=300)
        self.assertLess(time.monotonic() - started, 60)
        message = str(caught.exception)
        self.assertIn("the utility did not get to work: the run ended first", message)
        self.assertIn("EXEMPT ACCESS POLICY", message)  # the program's own refusal

    def test_a_reader_fails_at_once_when_the_output_ends_without_its_text(self):
        run = harness.Run(["DIRECTION=EXP", "USERID=u/p@db", "LOG=x.log"],
                          {"FGAC_TESTDB": "none"}, program=harness.testdb_program(),
                          stdin=subprocess.DEVNULL)
        self.addCleanup(run.kill)
        started = time.monotonic()
        with self.assertRaises(AssertionError) as caught:
            run.out.wait_for(harness.PROMPT, timeout=300)
        self.assertLess(time.monotonic() - started, 60)
        self.assertIn("not seen before the output ended", str(caught.exception))
        self.assertIn("EXEMPT ACCESS POLICY", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
