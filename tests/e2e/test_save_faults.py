"""Fault injection into the save, on the built program (POSIX).

tests/tools/fault_shim, preloaded into the program, leaves the privilege
check and the utility alone and arms once the utility has been reaped; from
then on it traces the program's calls on files and makes a chosen one fail
(once, from then on, or made and then answering an error), transfer half its
bytes, or kills the program before or after it. The cases are made from the
trace of a run without a fault, one or more for every call the save makes:
so a save that writes the log in place, skips a flush, leaves its temporary
file, removes the log first or ignores a write error fails here.

Every case checks what a DBA relies on: the log is exactly the utility's or
exactly its rewrite; an orderly run leaves nothing beside the log (a removal
that failed is named on standard error with the path); a failure is a held
file (ridden out silently when it passes, else the question, the cause on
standard error, and the log as the utility wrote it), never a changed name.

The runs go to the test-only program fgac-expimp-testdb, whose check passes
without a database; the rest of it is the product."""

import os
import re
import signal
import subprocess
import unittest

import harness

LOG_NAME, CLAIM_NAME = harness.save_faults.LOG_NAME, harness.save_faults.CLAIM_NAME
UTILITY_LOG, REWRITTEN = harness.save_faults.UTILITY_LOG, harness.save_faults.REWRITTEN
NAME_CHANGES = harness.save_faults.NAME_CHANGES
PROMPT = harness.PROMPT

# The errors a call of each kind is made to answer, taken in turn.
ERRORS = {
    "open": ["EMFILE", "EIO", "EINTR", "ENFILE"],
    "stat": ["EIO", "ENOMEM", "EINTR"],
    "read": ["EIO", "EINTR"],
    "write": ["ENOSPC", "EIO", "EDQUOT", "EFBIG"],
    "fsync": ["EIO", "ENOSPC"],
    "rename": ["EIO", "EBUSY", "ENOSPC"],
    "unlink": ["EBUSY", "EIO"],
    "lock": ["ENOLCK", "EAGAIN", "EINTR"],
    "dup": ["EMFILE"],
    "truncate": ["EIO"],
    "chmod": ["EPERM", "EIO"],
    "chown": ["EPERM"],
    "seek": ["EIO"],
    "readlink": ["EIO"],
    "readdir": ["EIO"],
    "writeback": ["EIO"],
}
STRERROR = {name: os.strerror(getattr(__import__("errno"), name)).encode()
            for names in ERRORS.values() for name in names}


def shim():
    return os.path.join(harness.tools_dir(), "fault_shim", "libfault_shim.so")


class SaveFaultTest(harness.SaveFaultRuns, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if harness.is_windows():
            harness.skip_test(
                "the fault shim stands in front of the C library of a Linux program; "
                "the Windows program under wine calls the Windows API")
        if not os.path.exists(shim()):
            raise AssertionError(f"the fault shim was not built: {shim()}")
        cls.banner = harness.banner_bytes()
        cls.start_suite("fgac-savefault-")

    # -- running ------------------------------------------------------------

    @classmethod
    def env(cls, d, fault=None, fault2=None, trace=False):
        env = cls.fault_env(d, fault, fault2, trace)
        env["LD_PRELOAD"] = shim()
        if harness.load_config().get("sanitized") == "ON":
            # The sanitizers' runtime is then not the first library loaded.
            env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        return env

    @classmethod
    def args(cls, logs):
        return ["DIRECTION=EXP", "USERID=scott/tiger@orcl",
                "LOG=" + os.path.join(logs, LOG_NAME)]

    @classmethod
    def run_case(cls, fault=None, fault2=None, stdin=None, trace=False, directory=None):
        d, logs = directory or cls.new_dir()
        res = harness.run_wrapper(cls.args(logs), stdin=stdin, timeout=120,
                                  env=cls.env(d, fault, fault2, trace),
                                  program=harness.testdb_program())
        return cls.collect(res.returncode, res.stdout, res.stderr, d, logs)

    # -- the cases from the trace -------------------------------------------

    def save_calls(self):
        """(kind, n, name): the nth call of its kind in the trace, for every
        call of the save (not those on the claim, which has suites of its
        own)."""
        seen = {}
        calls = []
        for kind, name in type(self).trace:
            seen[kind] = seen.get(kind, 0) + 1
            if not CLAIM_NAME.match(name):
                calls.append((kind, seen[kind], name))
        return calls

    def error_for(self, kind, n, lasting=False):
        # EINTR only once: an interrupted call is made again at once, and no
        # system interrupts every call from then on.
        names = [e for e in ERRORS[kind] if not (lasting and e == "EINTR")]
        return names[n % len(names)]

    # -- what every orderly run must show -----------------------------------

    def check_orderly(self, res, once=False):
        self.assertEqual(res.code, 0, res)
        self.assertTrue(res.fired, f"the fault never acted: {res}")
        self.assertIn(res.log, (UTILITY_LOG, REWRITTEN), res)
        for change in NAME_CHANGES:
            self.assertNotIn(change, res.err, res)
        for name in res.names:
            # Only a temporary file whose removal failed, named on stderr.
            self.assertRegex(name, harness.POSIX_TEMP_NAME, res)
            self.assertRegex(res.err, rb"cannot remove temporary file \S*/" +
                             re.escape(name.encode()) + rb": ", res)
        if res.out == type(self).banner:
            self.assertEqual(res.log, REWRITTEN, res)
        else:
            # Asked once; standard input at its end gave up.
            self.assertEqual(res.out, type(self).banner + PROMPT, res)
            self.assertEqual(res.log, UTILITY_LOG, res)
            self.assertRegex(res.err, rb"fgac-expimp: cannot rewrite log file \S+/night\.log: "
                             rb"\S.*\n", res)
            self.assertRegex(res.err, rb"fgac-expimp: given up: .*log file \S+/night\.log "
                             rb"was left as the utility wrote it\n", res)
        if once:
            # One failure is ridden out silently.
            self.assertEqual(res.out, type(self).banner, res)
            self.assertEqual(res.log, REWRITTEN, res)

    def check_killed(self, res):
        self.assertEqual(res.code, -signal.SIGKILL, res)
        self.assertTrue(res.fired, f"the fault never acted: {res}")
        self.assertIn(res.log, (UTILITY_LOG, REWRITTEN), res)
        for name in res.names:  # what a kill leaves is of the program's own naming
            self.assertTrue(harness.POSIX_TEMP_NAME.match(name) or CLAIM_NAME.match(name),
                            res)

    # -- tests --------------------------------------------------------------

    def test_the_save_writes_flushes_renames_then_flushes_the_directory(self):
        calls = self.save_calls()
        temp = [name for kind, n, name in calls if harness.POSIX_TEMP_NAME.match(name)]
        self.assertTrue(temp, calls)
        temp = temp[0]
        order = [(kind, name) for kind, n, name in calls]

        def last(kind, name):
            return max(i for i, call in enumerate(order) if call == (kind, name))

        wrote, flushed = last("write", temp), last("fsync", temp)
        renamed, dir_flushed = last("rename", temp), last("fsync", ".")
        self.assertLess(wrote, flushed, order)
        self.assertLess(flushed, renamed, order)
        self.assertLess(renamed, dir_flushed, order)
        # The log itself is never written, cut, removed or renamed.
        for kind in ("write", "truncate", "unlink", "rename"):
            self.assertNotIn((kind, LOG_NAME), order)

    def test_each_call_failing_once_is_ridden_out(self):
        cases = []
        for kind, n, name in self.save_calls():
            error = self.error_for(kind, n)
            cases.append((f"{kind} {n} ({name}) {error} once",
                          {"fault": f"{kind} {n} {error} once"}))
        self.run_all(cases, lambda res: self.check_orderly(res, once=True))

    def test_each_call_failing_from_then_on_leaves_the_log_and_nothing_else(self):
        cases = []
        for kind, n, name in self.save_calls():
            error = self.error_for(kind, n + 1, lasting=True)
            cases.append((f"{kind} {n} ({name}) {error} always",
                          {"fault": f"{kind} {n} {error} always"}))
        self.run_all(cases, self.check_orderly)

    def test_a_call_done_that_answers_an_error_is_judged_by_what_it_did(self):
        # A rename that was done is a replaced log, whatever it answered.
        cases = [(f"{kind} {n} ({name}) EIO after", {"fault": f"{kind} {n} EIO after"})
                 for kind, n, name in self.save_calls()
                 if kind in ("rename", "fsync", "lock", "open", "write")]

        def check(res):
            self.check_orderly(res)
            self.assertEqual(res.out, type(self).banner, res)
            self.assertEqual(res.log, REWRITTEN, res)

        self.run_all(cases, check)

    def test_short_transfers_are_completed(self):
        cases = [(f"{kind} {n} ({name}) short {mode}", {"fault": f"{kind} {n} short {mode}"})
                 for kind, n, name in self.save_calls() if kind in ("read", "write")
                 for mode in ("once", "always")]

        def check(res):
            self.assertEqual(res.code, 0, res)
            self.assertTrue(res.fired, res)
            self.assertEqual(res.out, type(self).banner, res)
            self.assertEqual(res.log, REWRITTEN, res)
            self.assertEqual(res.names, [], res)

        self.run_all(cases, check)

    def test_killed_before_or_after_each_call(self):
        cases = [(f"{action} at {kind} {n} ({name})", {"fault": f"{kind} {n} {action}"})
                 for kind, n, name in self.save_calls() for action in ("kill", "killafter")]
        self.run_all(cases, self.check_killed)

    def test_the_next_run_sweeps_what_a_kill_left(self):
        d, logs = self.new_dir()
        temp_write = [(kind, n) for kind, n, name in self.save_calls()
                      if kind == "fsync" and harness.POSIX_TEMP_NAME.match(name)][0]
        res = self.run_case(fault="%s %d kill" % temp_write, directory=(d, logs))
        self.check_killed(res)
        self.assertTrue(any(harness.POSIX_TEMP_NAME.match(n) for n in res.names), res)
        res = harness.run_wrapper(self.args(logs), stdin=None, program=harness.testdb_program(),
                                  env={"FGAC_TESTDB": "grant",
                                       "FGAC_STANDIN_LOG_TEMPLATE": type(self).template})
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(os.listdir(logs), [LOG_NAME])
        with open(os.path.join(logs, LOG_NAME), "rb") as f:
            self.assertEqual(f.read(), REWRITTEN)

    def test_temporary_file_that_cannot_be_kept_goes_at_once(self):
        # Its lock refused or its status unreadable right after it is made,
        # at every attempt: no copy of the log is left, however many attempts.
        for fault in ("lock 1 ENOLCK always fgac-expimp-tmp",
                      "lock 1 EAGAIN always fgac-expimp-tmp",
                      "stat 1 EIO once fgac-expimp-tmp",
                      "stat 2 EIO once fgac-expimp-tmp"):
            with self.subTest(fault=fault):
                self.check_orderly(self.run_case(fault=fault))

    def test_a_removal_that_fails_is_named_with_the_path(self):
        # Every write, or every lock of a new temporary file, fails, and so does
        # every removal of a temporary file: one is left, and named, however
        # many attempts there were.
        for fault in ("write 1 ENOSPC always fgac-expimp-tmp",
                      "lock 1 ENOLCK always fgac-expimp-tmp"):
            with self.subTest(fault=fault):
                res = self.run_case(fault=fault, fault2="unlink 1 EIO always fgac-expimp-tmp")
                self.check_orderly(res)
                self.assertEqual(len(res.names), 1, res)
                self.assertIn(b"cannot remove temporary file ", res.err)
                self.assertIn(STRERROR["EIO"], res.err)

    def test_a_failed_flush_of_the_directory_is_named(self):
        res = self.run_case(fault="fsync 1 EIO once =.")
        self.check_orderly(res)
        self.assertEqual(res.log, REWRITTEN)
        self.assertRegex(res.err, rb"log file \S+/night\.log was replaced, but its directory "
                         rb"\S+ could not be flushed to disk: Input/output error\n")

    def test_keep_trying_through_a_lasting_fault_keeps_one_temporary_file(self):
        for fault in ("fsync 1 EIO always fgac-expimp-tmp",
                      "lock 1 ENOLCK always fgac-expimp-tmp",
                      "write 1 ENOSPC always fgac-expimp-tmp"):
            with self.subTest(fault=fault):
                d, logs = self.new_dir()
                run = harness.Run(self.args(logs), self.env(d, fault),
                                  program=harness.testdb_program())
                try:
                    self.assertLessEqual(self.most_temporary_files_while_trying(run, logs), 1)
                    run.proc.send_signal(signal.SIGTERM)
                    code, out, err = run.wait(timeout=60)
                finally:
                    run.kill()
                self.assertEqual(code, -signal.SIGTERM, err)
                self.assertEqual(os.listdir(logs), [LOG_NAME], err)
                with open(os.path.join(logs, LOG_NAME), "rb") as f:
                    self.assertEqual(f.read(), UTILITY_LOG)

    def test_lines_another_process_appends_during_the_rewrite_are_kept(self):
        # A writer that takes no lock appends while the rewrite runs: after
        # the log was read (the first write of the new content), and after
        # the new content was written (its flush, before the save).
        self.check_appended_lines_are_kept(
            lambda d, logs, at: harness.Run(self.args(logs), self.env(d, at),
                                            stdin=subprocess.DEVNULL,
                                            program=harness.testdb_program()),
            ("write 1 pause once fgac-expimp-tmp", "fsync 1 pause once fgac-expimp-tmp"),
            type(self).banner)

if __name__ == "__main__":
    unittest.main()
