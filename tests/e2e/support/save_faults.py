"""What the suites of fault injection into the save share: the Linux one
(tests/tools/fault_shim preloaded into the program) and the Windows one
(the test-only program whose own import table sends its file calls through
tests/tools/save_faults). A case is one run of the program on a log in a
directory of its own, with faults as both injectors read them; its result
is what the checks look at."""

import concurrent.futures
import os
import re
import tempfile
import time

from .expected import PROMPT
from .files import own_directory, temp_files
from .standin import export_log
from .wine import native_path

LOG_NAME = "night.log"
# Large enough for several reads and writes of the save.
UTILITY_LOG, REWRITTEN = export_log(14000)
CLAIM_NAME = re.compile(r"^\.night\.log\.fgac-expimp-claim$")
NAME_CHANGES = (b"leads elsewhere than", b"was replaced by another file",
                b"was removed or renamed since")
# What a writer that takes no lock appends while the rewrite runs, and the
# log the rewrite must leave then.
APPENDED = (b"ORA-01555: snapshot too old: rollback segment number 7\n"
            b"EXP-00000: Export terminated unsuccessfully\n")
REWRITTEN_WITH_APPENDED = (REWRITTEN.rsplit(b"\r\n", 2)[0] + b"\r\n" +
                           b"Export terminated successfully with warnings.\r\n" +
                           APPENDED.replace(b"\n", b"\r\n"))


class FaultRun:
    """One run's end: status, outputs, the log (None: gone), the names
    beside it, the faults that fired and the calls traced."""

    def __init__(self, code, out, err, log, names, fired, trace):
        self.code, self.out, self.err = code, out, err
        self.log, self.names, self.fired, self.trace = log, names, fired, trace

    def __repr__(self):
        known = {None: "none", UTILITY_LOG: "the utility's", REWRITTEN: "the rewrite"}
        log = known[self.log] if self.log in known else f"other ({len(self.log)} bytes)"
        return (f"status {self.code}, stdout {self.out[-300:]!r}, stderr {self.err!r}, "
                f"log {log}, beside the log {self.names}, fired {self.fired}")


class SaveFaultRuns:
    """For the suite's unittest.TestCase, which runs a case by its
    run_case(fault=, fault2=, trace=, directory=); `workers` runs go side by
    side."""

    base = template = trace = None
    workers = 6

    @classmethod
    def start_suite(cls, prefix):
        """From setUpClass: the suite's own directory (its name starting with
        `prefix`), the utility's log for the stand-in to write, and the
        trace of a run without a fault (`trace`), which must rewrite the log
        and leave nothing beside it."""
        cls.base = own_directory(None, prefix, 0o755)
        cls.template = os.path.join(cls.base, "template")
        with open(cls.template, "wb") as f:
            f.write(UTILITY_LOG)
        traced = cls.run_case(trace=True)
        if traced.code != 0 or traced.log != REWRITTEN or not traced.trace or traced.names:
            raise AssertionError(f"the run without a fault did not rewrite the log: {traced}")
        cls.trace = traced.trace

    @classmethod
    def fault_env(cls, d, fault=None, fault2=None, trace=False):
        """The environment of a run in the case directory `d`: the check
        passes, the stand-in writes the utility's log, and the injector acts
        on `fault` and `fault2` (tracing when `trace`), until the claim is
        let go (the claim's own failures are its suites' concern)."""
        env = {
            "FGAC_TESTDB": "grant",
            "FGAC_STANDIN_LOG_TEMPLATE": native_path(cls.template),
            "FGAC_FAULT_FIRED": native_path(os.path.join(d, "fired")),
            "FGAC_FAULT_PAUSED": native_path(os.path.join(d, "paused")),
            "FGAC_FAULT_UNTIL": "fgac-expimp-claim",
        }
        if fault:
            env["FGAC_FAULT"] = fault
        if fault2:
            env["FGAC_FAULT2"] = fault2
        if trace:
            env["FGAC_FAULT_TRACE"] = native_path(os.path.join(d, "trace"))
        return env

    @classmethod
    def new_dir(cls):
        """A directory for one case (the injector's files) and the log's
        directory in it: each run its own, so runs may go side by side."""
        d = tempfile.mkdtemp(prefix="case-", dir=cls.base)
        logs = os.path.join(d, "logs")
        os.mkdir(logs)
        return d, logs

    @classmethod
    def collect(cls, code, out, err, d, logs):
        """The FaultRun of a run that ended with `code`, `out` and `err`."""
        def lines(name):
            path = os.path.join(d, name)
            if not os.path.exists(path):
                return []
            with open(path, "rb") as f:
                return f.read().decode().splitlines()
        log_path = os.path.join(logs, LOG_NAME)
        log = None
        if os.path.exists(log_path):
            with open(log_path, "rb") as f:
                log = f.read()
        names = sorted(n for n in os.listdir(logs) if n != LOG_NAME)
        trace = [tuple(line.split(" ", 1)) for line in lines("trace")]
        return FaultRun(code, out, err, log, names, lines("fired"), trace)

    def run_all(self, cases, check, run=None):
        """Runs `cases` ((label, kwargs for `run`, the suite's run_case by
        default[, a check of its own])) side by side and checks each with its
        check, else `check(result)`, in a subtest."""
        run = run or self.run_case
        with concurrent.futures.ThreadPoolExecutor(self.workers) as pool:
            futures = [(case, pool.submit(run, **case[1])) for case in cases]
            for case, future in futures:
                res = future.result()
                with self.subTest(case=case[0]):
                    (case[2] if len(case) > 2 else check)(res)

    def most_temporary_files_while_trying(self, run, logs, seconds=4):
        """Answers T at the first question of `run` (a runs.Run) and watches
        the log's directory `logs` for `seconds`, while the attempts go on
        about once a second: the most temporary files seen at once."""
        run.out.wait_for(PROMPT, timeout=60)
        run.answer(b"T\n")
        most = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            most = max(most, len(temp_files(logs)))
            time.sleep(0.01)
        return most

    def check_appended_lines_are_kept(self, start, pauses, banner):
        """A writer that takes no lock appends while the rewrite runs, at each
        of `pauses` (faults that pause the program): the rewrite is ridden
        out silently and keeps those lines, without a success line.
        `start(d, logs, fault)` starts the run (a runs.Run)."""
        for at in pauses:
            with self.subTest(at=at):
                d, logs = self.new_dir()
                log = os.path.join(logs, LOG_NAME)
                run = start(d, logs, at)
                try:
                    run.wait_until(lambda: os.path.exists(os.path.join(d, "paused")),
                                   "the rewrite did not reach the pause")
                    with open(log, "ab") as f:
                        f.write(APPENDED)
                    open(os.path.join(d, "paused.go"), "wb").close()
                    code, out, err = run.wait(timeout=120)
                finally:
                    run.kill()
                self.assertEqual(code, 0, err)
                self.assertEqual(out, banner, err)  # ridden out silently
                with open(log, "rb") as f:
                    text = f.read()
                self.assertEqual(text, REWRITTEN_WITH_APPENDED)
                self.assertNotIn(b"without warnings", text)
                self.assertEqual(os.listdir(logs), [LOG_NAME])
