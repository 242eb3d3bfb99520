"""Fault injection into the save, on the built Windows program under wine.

The test-only program fgac-expimp-faults (tests/tools/save_faults) is the
product with the test database, whose own import table sends the file
calls through a fault injector: it leaves the privilege check and the
utility alone and arms once the utility's end is known; from then on it
traces the program's calls on files and makes a chosen one fail (once, from
then on, or made and then answering an error), transfer half its bytes, or
ends the program before or after it. The cases are made from the trace of a
run without a fault, one or more for every call the save makes: so a save
that writes the log in place, skips a flush, leaves its temporary file,
lets a file marked for deletion take the log's place or ignores a failed
call fails here.

Every case checks what a DBA relies on: the log is exactly the utility's or
exactly its rewrite; an orderly run leaves nothing beside the log; a run
ended outright leaves only files of the program's own naming, which the
next run sweeps; a failure is a held file (ridden out silently when it
passes, else the question, the cause on standard error, and the log as the
utility wrote it), never a changed name."""

import os
import re
import subprocess
import time
import unittest

import harness

LOG_NAME, CLAIM_NAME = harness.save_faults.LOG_NAME, harness.save_faults.CLAIM_NAME
UTILITY_LOG, REWRITTEN = harness.save_faults.UTILITY_LOG, harness.save_faults.REWRITTEN
NAME_CHANGES = harness.save_faults.NAME_CHANGES
PROMPT = harness.PROMPT
KILLED = 137  # the injector's exit status for a program it ends

# The errors a call of each kind is made to answer, taken in turn.
ERRORS = {
    "open": ["ERROR_TOO_MANY_OPEN_FILES", "ERROR_ACCESS_DENIED", "ERROR_NOT_ENOUGH_MEMORY",
             "ERROR_IO_DEVICE"],
    "stat": ["ERROR_IO_DEVICE", "ERROR_NOT_ENOUGH_MEMORY", "ERROR_ACCESS_DENIED"],
    "read": ["ERROR_READ_FAULT", "ERROR_CRC", "ERROR_NETNAME_DELETED"],
    "write": ["ERROR_DISK_FULL", "ERROR_HANDLE_DISK_FULL", "ERROR_WRITE_FAULT"],
    "flush": ["ERROR_IO_DEVICE", "ERROR_DISK_FULL"],
    "rename": ["ERROR_ACCESS_DENIED", "ERROR_IO_DEVICE", "ERROR_NOT_SAME_DEVICE"],
    "dispose": ["ERROR_ACCESS_DENIED", "ERROR_IO_DEVICE"],
    "attributes": ["ERROR_ACCESS_DENIED", "ERROR_IO_DEVICE"],
    "truncate": ["ERROR_DISK_FULL"],
    "seek": ["ERROR_IO_DEVICE"],
    "unlink": ["ERROR_ACCESS_DENIED", "ERROR_SHARING_VIOLATION"],
    "close": ["ERROR_IO_DEVICE"],
    "readdir": ["ERROR_IO_DEVICE", "ERROR_NOT_ENOUGH_MEMORY"],
    "finalpath": ["ERROR_NOT_ENOUGH_MEMORY"],
    "fullpath": ["ERROR_FILENAME_EXCED_RANGE"],
}
# Calls whose failure the save rightly passes over: the sweep of earlier
# runs' leftovers never fails a run (what it cannot delete stays for the
# next), and a handle is closed whatever CloseHandle answers.
PASSED_OVER = ("readdir", "close")
CAUSE = rb"fgac-expimp: cannot rewrite log file \S+\\night\.log: \S.*\r\n"
ANSWERED_N = (rb"\nfgac-expimp: given up: log file \S+\\night\.log was left as the utility "
              rb"wrote it\r\n")
GIVEN_UP = (rb"fgac-expimp: given up: .*log file \S+\\night\.log was left as the utility "
            rb"wrote it\r\n")


class WindowsSaveFaultTest(harness.SaveFaultRuns, unittest.TestCase):
    workers = 8

    @classmethod
    def setUpClass(cls):
        if not harness.is_windows():
            harness.skip_test(
                "the injector patches the import table of the Windows program; the "
                "Linux program's save has its own suite with the fault shim "
                "(e2e_save_faults)")
        cls.program = harness.load_config().get("faults")
        if not cls.program or not os.path.exists(cls.program):
            raise AssertionError(f"the fault-injecting program was not built: {cls.program}")
        cls.banner = harness.banner_bytes()
        cls.start_suite("fgac-winsavefault-")

    # -- running ------------------------------------------------------------

    @classmethod
    def args(cls, logs):
        return ["DIRECTION=EXP", "USERID=scott/tiger@orcl",
                "LOG=" + harness.native_path(os.path.join(logs, LOG_NAME))]

    @classmethod
    def run_case(cls, fault=None, fault2=None, trace=False, directory=None, program=None,
                 stdin=None):
        d, logs = directory or cls.new_dir()
        res = harness.run_wrapper(cls.args(logs), stdin=stdin, timeout=120,
                                  env=cls.fault_env(d, fault, fault2, trace),
                                  program=program or cls.program)
        return cls.collect(res.returncode, res.stdout, res.stderr, d, logs)

    # -- the cases from the trace -------------------------------------------

    def save_calls(self):
        """(kind, n, name, replaced): the nth call of its kind in the trace,
        for every call of the save (not those on the claim, which has suites
        of its own); `replaced` when it comes after the rename that put the
        new log in place."""
        trace = type(self).trace
        renamed = max((i for i, (kind, name) in enumerate(trace)
                       if kind == "rename" and harness.WINDOWS_TEMP_NAME.match(name)),
                      default=len(trace))
        seen = {}
        calls = []
        for i, (kind, name) in enumerate(trace):
            seen[kind] = seen.get(kind, 0) + 1
            if not CLAIM_NAME.match(name):
                calls.append((kind, seen[kind], name, i > renamed))
        return calls

    def error_for(self, kind, n):
        names = ERRORS[kind]
        return names[n % len(names)]

    # -- what every run must show -------------------------------------------

    def check_orderly(self, res):
        self.assertEqual(res.code, 0, res)
        self.assertTrue(res.fired, f"the fault never acted: {res}")
        self.assertTrue(res.log in (UTILITY_LOG, REWRITTEN), res)
        for change in NAME_CHANGES:
            self.assertNotIn(change, res.err, res)
        if res.out == type(self).banner:
            self.assertEqual(res.log, REWRITTEN, res)
        else:
            self.check_given_up(res)

    def check_silent(self, res):
        """Ridden out: the rewrite in place, nothing said, nothing left."""
        self.check_orderly(res)
        self.assertEqual(res.out, type(self).banner, res)
        self.assertEqual(res.log, REWRITTEN, res)
        self.assertEqual(res.names, [], res)

    def check_given_up(self, res):
        """Asked once, and given up (the operator answered N, or standard
        input was at its end): the log as the utility wrote it, the cause
        and the end on standard error."""
        self.assertEqual(res.code, 0, res)
        self.assertTrue(res.fired, f"the fault never acted: {res}")
        self.assertEqual(res.out, type(self).banner + PROMPT, res)
        self.assertEqual(res.log, UTILITY_LOG, res)
        self.assertEqual(res.names, [], res)
        self.assertRegex(res.err, CAUSE, res)
        self.assertRegex(res.err, GIVEN_UP, res)

    def check_answered_n(self, res):
        self.check_given_up(res)
        self.assertRegex(res.err, ANSWERED_N, res)

    def check_killed(self, res):
        self.assertEqual(res.code, KILLED, res)
        self.assertTrue(res.fired, f"the fault never acted: {res}")
        self.assertTrue(res.log in (UTILITY_LOG, REWRITTEN), res)
        for name in res.names:  # what a kill leaves is of the program's own naming
            self.assertTrue(harness.WINDOWS_TEMP_NAME.match(name) or CLAIM_NAME.match(name),
                            res)

    # -- tests --------------------------------------------------------------

    def test_the_save_writes_flushes_unmarks_then_renames(self):
        calls = self.save_calls()
        temp = [name for kind, n, name, _ in calls if harness.WINDOWS_TEMP_NAME.match(name)]
        self.assertTrue(temp, calls)
        temp = temp[0]
        order = [(kind, name) for kind, n, name, _ in calls]

        def last(kind, name):
            self.assertIn((kind, name), order, f"no {kind} of {name}")
            return max(i for i, call in enumerate(order) if call == (kind, name))

        wrote, flushed = last("write", temp), last("flush", temp)
        unmarked, renamed = last("dispose", temp), last("rename", temp)
        self.assertLess(wrote, flushed, order)
        self.assertLess(flushed, unmarked, order)
        self.assertLess(unmarked, renamed, order)
        # The temporary file is marked for deletion as soon as it is made.
        self.assertEqual(order[order.index(("open", temp)) + 1], ("dispose", temp), order)
        # The log itself is never written, cut, removed or renamed.
        for kind in ("write", "truncate", "unlink", "rename", "dispose"):
            self.assertNotIn((kind, LOG_NAME), order)

    def test_each_call_failing_once_is_ridden_out(self):
        cases = []
        for kind, n, name, _ in self.save_calls():
            error = self.error_for(kind, n)
            cases.append((f"{kind} {n} ({name}) {error} once",
                          {"fault": f"{kind} {n} {error} once"}))
        self.run_all(cases, self.check_silent)

    def test_each_call_failing_from_then_on_is_a_held_log(self):
        # Before the new log is in place every failure fails the attempt:
        # the question, answered N, and the log as the utility wrote it.
        # After it, or where the save rightly passes a failure over, the
        # rewrite stands.
        cases = []
        for kind, n, name, replaced in self.save_calls():
            error = self.error_for(kind, n + 1)
            passes = replaced or kind in PASSED_OVER
            cases.append((f"{kind} {n} ({name}) {error} always: "
                          + ("rewritten" if passes else "given up"),
                          {"fault": f"{kind} {n} {error} always", "stdin": b"N\n"},
                          self.check_silent if passes else self.check_answered_n))
        self.run_all(cases, None)

    def test_a_call_done_that_answers_an_error_is_judged_by_what_it_did(self):
        # A rename that was done is a replaced log, whatever it answered; a
        # mark for deletion that was set though it answered an error never
        # lets the file take the log's place still marked.
        cases = [(f"{kind} {n} ({name}) ERROR_IO_DEVICE after",
                  {"fault": f"{kind} {n} ERROR_IO_DEVICE after"})
                 for kind, n, name, replaced in self.save_calls()
                 if kind in ("rename", "flush", "write", "dispose", "attributes")
                 and not replaced]
        # A rename done, and the look at what the name holds failing once.
        cases += [(f"rename {n} ({name}) done, then the look at it fails",
                   {"fault": f"rename {n} ERROR_IO_DEVICE after",
                    "fault2": "stat 1 ERROR_IO_DEVICE once fgac-expimp-tmp"})
                  for kind, n, name, _ in self.save_calls() if kind == "rename"]
        self.run_all(cases, self.check_silent)

    def test_short_transfers_are_completed(self):
        cases = [(f"{kind} {n} ({name}) short {mode}", {"fault": f"{kind} {n} short {mode}"})
                 for kind, n, name, _ in self.save_calls() if kind in ("read", "write")
                 for mode in ("once", "always")]
        self.run_all(cases, self.check_silent)

    def kill_and_run_again(self, fault):
        """A run ended at `fault`, and the next run on the same log."""
        directory = self.new_dir()
        killed = self.run_case(fault=fault, directory=directory)
        os.remove(os.path.join(directory[0], "fired"))
        self.wait_for_cleanup(directory[1])
        again = self.run_case(directory=directory, program=harness.testdb_program())
        return killed, again

    def wait_for_cleanup(self, logs):
        """Once the wine server has closed what an ended program held: its
        claim, deleted on close, is gone (the program's end is seen a moment
        earlier from here)."""
        deadline = time.monotonic() + 10
        while any(CLAIM_NAME.match(n) for n in os.listdir(logs)):
            if time.monotonic() > deadline:
                raise AssertionError(f"the claim of an ended run stays: {os.listdir(logs)}")
            time.sleep(0.02)

    def test_killed_before_or_after_each_call_and_the_next_run_sweeps(self):
        cases = [(f"{action} at {kind} {n} ({name})", {"fault": f"{kind} {n} {action}"})
                 for kind, n, name, _ in self.save_calls() for action in ("kill", "killafter")]

        def check(runs):
            killed, again = runs
            self.check_killed(killed)
            self.assertEqual(again.code, 0, again)
            self.assertEqual(again.out, type(self).banner, again)
            self.assertEqual(again.log, REWRITTEN, again)
            self.assertEqual(again.names, [], f"left by the killed run: {killed}; "
                             f"after the next: {again}")

        self.run_all(cases, check, run=self.kill_and_run_again)
        # Somewhere between unmarking and renaming, a kill leaves the
        # temporary file: the sweep above was put to work.
        left = self.run_case(fault="rename 1 kill")
        self.check_killed(left)
        self.assertEqual(len(harness.temp_files_of(left.names)), 1, left)

    def test_a_removal_that_fails_is_named_with_the_path(self):
        # The first temporary file cannot be marked for deletion, and no
        # temporary file can be removed by its name: that one is left,
        # named, and the next attempt goes on with a new one.
        res = self.run_case(fault="dispose 1 ERROR_ACCESS_DENIED once fgac-expimp-tmp",
                            fault2="unlink 1 ERROR_ACCESS_DENIED always fgac-expimp-tmp")
        self.assertEqual(res.code, 0, res)
        self.assertEqual(res.out, type(self).banner, res)
        self.assertEqual(res.log, REWRITTEN, res)
        self.assertEqual(len(res.names), 1, res)
        self.assertRegex(res.names[0], harness.WINDOWS_TEMP_NAME, res)
        self.assertRegex(res.err, rb"cannot remove temporary file \S+\\" +
                         re.escape(res.names[0].encode()) + rb": \S.*\r\n", res)

    def keep_trying(self, fault):
        """A run that meets `fault` at every attempt, answered T at the
        question, watched for a few seconds and then ended from outside
        (wine passes no signal on): the most temporary files seen at once,
        the attempts made, and what is left once the wine server has closed
        what the program held."""
        d, logs = self.new_dir()
        run = harness.Run(self.args(logs), self.fault_env(d, fault), program=self.program)
        try:
            most = self.most_temporary_files_while_trying(run, logs)
            with open(os.path.join(d, "fired")) as f:
                attempts = len(f.read().splitlines())
        finally:
            run.kill()
        self.wait_for_cleanup(logs)
        deadline = time.monotonic() + 10
        while harness.temp_files(logs) and time.monotonic() < deadline:
            time.sleep(0.02)
        with open(os.path.join(logs, LOG_NAME), "rb") as f:
            log = f.read()
        return most, attempts, os.listdir(logs), log

    def test_keep_trying_through_a_lasting_fault_keeps_one_temporary_file(self):
        # The system removes the file marked for deletion when the program
        # is ended; the log stays the utility's.
        def check(seen):
            most, attempts, names, log = seen
            self.assertLessEqual(most, 1)
            self.assertGreater(attempts, 3)
            self.assertEqual(names, [LOG_NAME])
            self.assertEqual(log, UTILITY_LOG)

        self.run_all([(fault, {"fault": fault}) for fault in (
            "flush 1 ERROR_IO_DEVICE always fgac-expimp-tmp",
            "write 1 ERROR_DISK_FULL always fgac-expimp-tmp",
            "attributes 1 ERROR_ACCESS_DENIED always fgac-expimp-tmp")],
            check, run=self.keep_trying)

    def test_a_link_whose_way_cannot_be_told_is_a_held_log(self):
        # The log's name is a link: where a look at where it leads fails,
        # the attempt fails like any other, never as a name that leads
        # elsewhere now.
        def linked():
            d, logs = self.new_dir()
            with open(os.path.join(logs, "real.log"), "wb") as f:
                f.write(b"an earlier run's log\n")
            os.symlink("real.log", os.path.join(logs, LOG_NAME))
            return d, logs

        probe = self.run_case(trace=True, directory=linked())
        if ("finalpath", "night.log") not in probe.trace:
            harness.skip_test(
                "wine shows a Linux symbolic link as the file it points to, not as a "
                "link: the program never looks where one leads (its traced calls: "
                f"{sorted(set(kind for kind, _ in probe.trace))}), and its rename "
                f"replaces the link itself (beside it: {probe.names})")
        res = self.run_case(fault="finalpath 1 ERROR_NOT_ENOUGH_MEMORY always",
                            directory=linked())
        for change in NAME_CHANGES:
            self.assertNotIn(change, res.err, res)
        self.assertEqual(res.out, type(self).banner + PROMPT, res)
        self.assertRegex(res.err, GIVEN_UP, res)

    def test_lines_another_process_appends_during_the_rewrite_are_kept(self):
        # A writer that opens no handle the program sees (here a Linux
        # process, past wine's share modes) appends while the rewrite runs:
        # after the log was read (the first write of the new content), and
        # after the new content was written (its flush, before the save).
        self.check_appended_lines_are_kept(
            lambda d, logs, at: harness.Run(self.args(logs), self.fault_env(d, at),
                                            stdin=subprocess.DEVNULL, program=self.program),
            ("write 1 pause once fgac-expimp-tmp", "flush 1 pause once fgac-expimp-tmp"),
            type(self).banner)

if __name__ == "__main__":
    unittest.main()
