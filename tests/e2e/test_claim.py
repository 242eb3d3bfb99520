"""One run per log, with real processes: a run whose log another run is
still writing starts nothing, however the log's path is written; a run killed
outright does not keep the log from the next; runs on different logs go on
side by side; a log where no claim can be made starts nothing.

The first run's utility (the stand-in) writes its log and then waits for a
file the test creates (FGAC_STANDIN_WAIT_FOR), so the second run starts while
the first one's utility is still running. Under wine both runs are Windows
processes (fgac-expimp-testdb, as the database fixture arranges)."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

UTILITY_LOG = (b"Export: Release 9.2.0.1.0 - Production\n"
               b"EXP-00091: Exporting questionable statistics.\n"
               b"Export terminated successfully with warnings.\n")
REWRITTEN = (b"Export: Release 9.2.0.1.0 - Production\r\n"
             b"Export terminated successfully without warnings.\r\n")
UTILITY_DONE = b"utility done\n"
NOT_PRODUCED = b"Log file not produced.\r\n"
CLAIM_SUFFIX = ".fgac-expimp-claim"

WINE_LINK_REASON = (
    "wine shows a Linux symbolic link as the file it points to, not as a link that "
    "the system resolves, so a log reached through one is another file to it")


def eol():
    return b"\r\n" if harness.is_windows() else b"\n"


class ClaimTest(harness.DatabaseTestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fgac-claim-")
        self.work = os.path.join(self.dir, "work")  # templates, records, releases
        os.mkdir(self.work)
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        self.template = os.path.join(self.work, "template")
        with open(self.template, "wb") as f:
            f.write(UTILITY_LOG)
        self.procs = []
        self.releases = []
        self.files = 0

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        for release in self.releases:  # lets any utility still waiting end
            with open(release, "wb"):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers ---------------------------------------------------------
    def new_file(self, stem):
        self.files += 1
        return os.path.join(self.work, f"{stem}{self.files}")

    def args(self, log):
        return ["DIRECTION=EXP", self.db.userid(self.db.direct),
                "LOG=" + (harness.native_path(log) if os.path.isabs(log) else log)]

    def env(self, record, wait_for=None):
        env = dict(self.db.env)
        env["FGAC_STANDIN_LOG_TEMPLATE"] = harness.native_path(self.template)
        env["FGAC_STANDIN_RECORD"] = harness.native_path(record)
        env["FGAC_STANDIN_STDOUT"] = UTILITY_DONE.decode()
        if wait_for:
            env["FGAC_STANDIN_WAIT_FOR"] = harness.native_path(wait_for)
        return env

    def start_held(self, log):
        """A run whose utility writes the log and then waits: returns the
        process, once the utility is running with the log written, and the
        file that lets the utility end."""
        record, release = self.new_file("record"), self.new_file("release")
        self.releases.append(release)
        proc = subprocess.Popen(
            harness.wrapper_command(self.args(log)),
            env=harness.tools_env(self.env(record, release)), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        deadline = time.monotonic() + 120
        while not (os.path.exists(record) and self.read(log) == UTILITY_LOG):
            if proc.poll() is not None or time.monotonic() > deadline:
                out, err = proc.communicate()
                self.fail(f"the utility did not start: {out!r} {err!r}")
            time.sleep(0.01)
        return proc, release

    def finish(self, proc, release):
        with open(release, "wb"):
            pass
        out, err = proc.communicate(timeout=120)
        return proc.returncode, out, err

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def held_line(self, log, pid):
        return (b"fgac-expimp: log file %s is being written by another run (process %s): "
                b"nothing was started" % (log.encode(), pid) + eol())

    def holder_pid(self, proc):
        """The process id the other run names: the Linux process here; under
        wine the Windows process id, which the test cannot know beforehand."""
        return str(proc.pid).encode() if not harness.is_windows() else rb"\d+"

    # -- tests -----------------------------------------------------------
    def test_a_second_run_on_the_same_log_starts_nothing(self):
        log = os.path.join(self.logs, "export.log")
        ways = [("the same path", harness.native_path(log), None),
                ("a relative path from elsewhere", "export.log", self.logs),
                ("a relative path with ..", os.path.join("..", "logs", "export.log"),
                 self.work)]
        if harness.is_windows():
            print("SKIPPED (the link case): " + WINE_LINK_REASON, flush=True)
        else:
            os.symlink(log, os.path.join(self.work, "link.log"))
            os.symlink(self.logs, os.path.join(self.work, "linked-logs"))
            ways += [("a link to the log", os.path.join(self.work, "link.log"), None),
                     ("a linked directory",
                      os.path.join(self.work, "linked-logs", "export.log"), None)]
        for label, path, cwd in ways:
            with self.subTest(label):
                if os.path.exists(log):
                    os.remove(log)
                first, release = self.start_held(log)
                record = self.new_file("record")
                second = subprocess.run(
                    harness.wrapper_command(self.args(path)),
                    env=harness.tools_env(self.env(record)), cwd=cwd,
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual(second.stdout, self.banner + NOT_PRODUCED)
                self.assertRegex(second.stderr, b"^" + re.escape(
                    self.held_line(path, b"PID")).replace(b"PID", self.holder_pid(first)) + b"$")
                self.assertFalse(os.path.exists(record), "the second run started its utility")
                self.assertEqual(self.read(log), UTILITY_LOG)  # untouched meanwhile

                code, out, err = self.finish(first, release)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, self.banner + UTILITY_DONE)
                self.assertEqual(err, b"")
                self.assertEqual(self.read(log), REWRITTEN)
                self.assertEqual(os.listdir(self.logs), ["export.log"])

    def test_a_run_killed_outright_leaves_the_log_to_the_next(self):
        log = os.path.join(self.logs, "export.log")
        first, release = self.start_held(log)
        claim = os.path.join(self.logs, "." + "export.log" + CLAIM_SUFFIX)
        self.assertTrue(os.path.exists(claim))
        first.kill()  # kill -9; under wine, as TerminateProcess ends it
        first.wait(timeout=60)
        # The utility lives on (as it would): let it end, which closes the
        # output it shares with the killed run.
        with open(release, "wb"):
            pass
        first.communicate(timeout=120)
        if harness.is_windows():
            # The system removes the claim file with the process's handles,
            # which the wine server closes a moment after the kill.
            deadline = time.monotonic() + 60
            while os.path.exists(claim) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(os.path.exists(claim))
        else:
            # Left behind, held by nobody: the next run takes it over.
            self.assertTrue(os.path.exists(claim))
        os.remove(log)
        res = harness.run_wrapper(self.args(log), env=self.env(self.new_file("record")),
                                  stdin=None)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, self.banner + UTILITY_DONE)
        self.assertEqual(res.stderr, b"")
        self.assertEqual(self.read(log), REWRITTEN)
        self.assertEqual(os.listdir(self.logs), ["export.log"])

    def test_runs_on_different_logs_go_on_side_by_side(self):
        logs = [os.path.join(self.logs, name) for name in ("a.log", "b.log", "a.log.old")]
        held = [self.start_held(log) for log in logs]  # all utilities running at once
        for (proc, release), log in zip(held, logs):
            code, out, err = self.finish(proc, release)
            self.assertEqual(code, 0, err)
            self.assertEqual(out, self.banner + UTILITY_DONE)
            self.assertEqual(err, b"")
            self.assertEqual(self.read(log), REWRITTEN)
        self.assertEqual(sorted(os.listdir(self.logs)), ["a.log", "a.log.old", "b.log"])

    def test_no_claim_where_no_log_can_be_starts_nothing(self):
        log = os.path.join(self.dir, "no such directory", "export.log")
        record = self.new_file("record")
        res = harness.run_wrapper(self.args(log), env=self.env(record), stdin=None)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, self.banner + NOT_PRODUCED)
        start = b"fgac-expimp: cannot claim log file %s for this run: " % (
            harness.native_path(log).encode())
        end = b": nothing was started" + eol()
        self.assertTrue(res.stderr.startswith(start) and res.stderr.endswith(end), res.stderr)
        if not harness.is_windows():  # wine words its system texts its own way
            self.assertEqual(res.stderr, start + b"No such file or directory" + end)
        self.assertFalse(os.path.exists(record), "the utility was started")


if __name__ == "__main__":
    unittest.main()
