"""Runs as a nightly job makes them: standard input empty, closed or left
unanswered, another process holding the log for a moment or for long, a full
disk, interrupts and kill -9, many runs at once. Every run is the built
binary with the stand-in utility writing the log, and the holders are real
processes (tests/tools/lock_holder)."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import harness

PROMPT = (
    b"\r\n\r\nLog file is locked by other process.\r\n"
    b"Try again? (Y - Yes, N - No, T - Keep trying) "
)
# The stand-in utility writes this to standard output once it has written
# the log, just before it ends.
UTILITY_DONE = b"utility done\n"

TEMP_NAME = re.compile(r"^\.(?P<log>.+)\.fgac-[A-Za-z0-9]{6}$")


def export_log(lines):
    """An export log of `lines` table lines, each followed by a harmless
    warning, with LF line breaks; and the bytes of its rewrite."""
    table = b". . exporting table %08d          1234 rows exported\n"
    warning = b"EXP-00091: Exporting questionable statistics.\n"
    body = b"".join(table % i + warning for i in range(lines))
    log = b"Export: Release 9.2.0.1.0 - Production\n" + body
    log += b"Export terminated successfully with warnings.\n"
    rewritten = b"Export: Release 9.2.0.1.0 - Production\r\n"
    rewritten += b"".join((table % i)[:-1] + b"\r\n" for i in range(lines))
    rewritten += b"Export terminated successfully without warnings.\r\n"
    return log, rewritten


SMALL_LOG, SMALL_REWRITTEN = export_log(3)


def temp_files(directory):
    return sorted(n for n in os.listdir(directory) if TEMP_NAME.match(n))


def cpu_seconds(pid):
    """User plus system time the process itself has used so far."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


class Holder:
    """tests/tools/lock_holder holding `path` ("exclusive": the load fails;
    "shared": the load works, the save fails) until release()."""

    def __init__(self, mode, path):
        tool = os.path.join(harness.tools_dir(), "lock_holder")
        self.proc = subprocess.Popen(
            [tool, mode, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        if self.proc.stdout.readline().strip() != b"locked":
            self.proc.kill()
            raise AssertionError(f"lock_holder did not take {path}: {self.proc.stderr.read()!r}")

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()

    def release_after(self, reader, needle, seconds):
        """Lets go `seconds` after `needle` shows up in `reader`, from a
        thread; returns the thread."""

        def run():
            reader.wait_for(needle, timeout=300)
            time.sleep(seconds)
            self.release()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
        return False


class Reader:
    """Collects a stream of a process in the background."""

    def __init__(self, stream):
        self.data = b""
        self._lock = threading.Lock()
        self._stream = stream
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while True:
            chunk = os.read(self._stream.fileno(), 65536)
            if not chunk:
                return
            with self._lock:
                self.data += chunk

    def has(self, needle):
        with self._lock:
            return needle in self.data

    def wait_for(self, needle, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.has(needle):
                return
            time.sleep(0.005)
        raise AssertionError(f"{needle!r} not seen; so far {self.data!r}")

    def finish(self):
        self._thread.join(timeout=120)
        return self.data


class Run:
    """One wrapper run in the background, its output collected."""

    def __init__(self, args, env, stdin=subprocess.PIPE, **popen):
        self.proc = subprocess.Popen(
            harness.wrapper_command(args), env=harness.tools_env(env), stdin=stdin,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen,
        )
        self.out = Reader(self.proc.stdout)
        self.err = Reader(self.proc.stderr)

    def answer(self, line):
        self.proc.stdin.write(line)
        self.proc.stdin.flush()

    def wait(self, timeout=300):
        code = self.proc.wait(timeout=timeout)
        result = code, self.out.finish(), self.err.finish()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()
        return result

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.wait()


class UnattendedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if harness.is_windows():
            harness.skip(
                "the privilege check cannot pass under wine; the Windows side of these "
                "behaviours is tested through the real Windows layer by platform_tests"
            )
        cls.db = harness.PgFixture().__enter__()
        cls.banner = harness.banner_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.db.__exit__(None, None, None)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fgac-unattended-")
        self.runs = []
        self.templates = 0

    def tearDown(self):
        for run in self.runs:
            run.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers ---------------------------------------------------------
    def make_log(self, content, directory=None, name="export.log"):
        """The template the utility copies to the log, and the log's path
        (already holding the content, so a holder can take it first)."""
        directory = directory or self.dir
        self.templates += 1
        template = os.path.join(self.dir, "templates", f"{name}.{self.templates}")
        os.makedirs(os.path.dirname(template), exist_ok=True)
        with open(template, "wb") as f:
            f.write(content)
        log = os.path.join(directory, name)
        with open(log, "wb") as f:
            f.write(content)
        return template, log

    def args(self, log):
        return [
            "DIRECTION=EXP",
            self.db.userid(self.db.direct),
            "FILE=" + os.path.join(self.dir, "expdat.dmp"),
            "LOG=" + log,
        ]

    def env(self, template, **extra):
        env = dict(self.db.env)
        env["FGAC_STANDIN_LOG_TEMPLATE"] = template
        env["FGAC_STANDIN_STDOUT"] = UTILITY_DONE.decode()
        env.update(extra)
        return env

    def start(self, log, template, stdin=subprocess.PIPE, env=None, **popen):
        run = Run(self.args(log), env or self.env(template), stdin=stdin, **popen)
        self.runs.append(run)
        return run

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def log_dir_names(self, log):
        return sorted(os.listdir(os.path.dirname(log)))

    def cause(self, log, reason):
        return b"fgac-expimp: cannot rewrite log file %s: %s\n" % (log.encode(), reason)

    def given_up(self, log):
        return b"fgac-expimp: given up: log file %s was left as the utility wrote it\n" % (
            log.encode())

    def wait_for_temp(self, directory, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            names = temp_files(directory)
            if names:
                return names
            time.sleep(0.0005)
        raise AssertionError("no temporary file appeared")

    # -- grace -----------------------------------------------------------
    def test_hold_of_half_a_second_after_the_utility_is_ridden_out(self):
        for mode in ("exclusive", "shared"):  # the load held; the save held
            with self.subTest(mode=mode):
                template, log = self.make_log(SMALL_LOG)
                with Holder(mode, log) as holder:
                    run = self.start(log, template, stdin=subprocess.DEVNULL)
                    holder.release_after(run.out, UTILITY_DONE, 0.5)
                    code, out, err = run.wait()
                self.assertEqual(code, 0, err)
                self.assertEqual(out, self.banner + UTILITY_DONE)
                self.assertEqual(err, b"")
                self.assertEqual(self.read(log), SMALL_REWRITTEN)
                self.assertEqual(temp_files(self.dir), [])

    def test_hold_outlasting_the_grace_reaches_the_operator(self):
        for mode in ("exclusive", "shared"):
            with self.subTest(mode=mode):
                template, log = self.make_log(SMALL_LOG)
                with Holder(mode, log):
                    run = self.start(log, template, stdin=subprocess.PIPE)
                    run.out.wait_for(UTILITY_DONE)
                    done = time.monotonic()
                    run.out.wait_for(PROMPT)
                    asked = time.monotonic()
                    run.proc.stdin.close()  # the end of the input: giving up
                    code, out, err = run.wait()
                self.assertEqual(code, 0, err)
                # Silent retries first: the question never comes early.
                self.assertGreaterEqual(asked - done, 1.8)
                self.assertEqual(out, self.banner + UTILITY_DONE + PROMPT)
                held = self.cause(log, b"held by another process")
                self.assertEqual(err, held + self.given_up(log))
                self.assertEqual(self.read(log), SMALL_LOG)
                self.assertEqual(temp_files(self.dir), [])

    def test_closed_standard_input_gives_up_at_once(self):
        template, log = self.make_log(SMALL_LOG)
        with Holder("exclusive", log):
            run = self.start(log, template, stdin=None, preexec_fn=lambda: os.close(0))
            code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(out, self.banner + UTILITY_DONE + PROMPT)
        self.assertEqual(
            err, self.cause(log, b"held by another process") + self.given_up(log))
        self.assertEqual(self.read(log), SMALL_LOG)

    # -- keep trying -----------------------------------------------------
    def test_keep_trying_costs_next_to_no_cpu_and_ends_soon_after_release(self):
        template, log = self.make_log(SMALL_LOG)
        with Holder("exclusive", log) as holder:
            run = self.start(log, template)
            run.out.wait_for(PROMPT)
            run.answer(b"t\n")
            time.sleep(0.2)  # the reply has been read
            cpu_before = cpu_seconds(run.proc.pid)
            waited_from = time.monotonic()
            time.sleep(4)
            cpu_used = cpu_seconds(run.proc.pid) - cpu_before
            waited = time.monotonic() - waited_from
            self.assertIsNone(run.proc.poll())
            released = time.monotonic()
            holder.release()
            code, out, err = run.wait()
            finished = time.monotonic()
        share = cpu_used / waited
        print(f"keep trying: {cpu_used:.3f} s CPU in {waited:.2f} s ({share:.1%} of one core); "
              f"finished {finished - released:.2f} s after the release", flush=True)
        self.assertLess(share, 0.10)
        self.assertLess(finished - released, 10)  # about 1 s; generous for a loaded CI
        self.assertEqual(code, 0, err)
        self.assertEqual(out, self.banner + UTILITY_DONE + PROMPT)
        # One cause line for the question, none for the silent attempts.
        self.assertEqual(err, self.cause(log, b"held by another process"))
        self.assertEqual(self.read(log), SMALL_REWRITTEN)
        self.assertEqual(temp_files(self.dir), [])

    # -- the cause -------------------------------------------------------
    def test_full_disk_names_its_own_cause(self):
        mount = os.path.join(self.dir, "small-disk")
        os.mkdir(mount)
        res = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                             capture_output=True)
        if res.returncode != 0:
            self.skipTest(f"cannot mount a small file system: {res.stderr.decode().strip()}")
        try:
            content, _ = export_log(1800)  # about 170 KiB: no room for a second copy
            self.assertLess(len(content), 200 * 1024)
            template, log = self.make_log(content, directory=mount)
            run = self.start(log, template, stdin=subprocess.DEVNULL)
            code, out, err = run.wait()
            self.assertEqual(code, 0, err)
            self.assertEqual(out, self.banner + UTILITY_DONE + PROMPT)
            self.assertEqual(
                err, self.cause(log, b"No space left on device") + self.given_up(log))
            self.assertEqual(self.read(log), content)
            self.assertEqual(os.listdir(mount), ["export.log"])
        finally:
            subprocess.run(["umount", "-l", mount], capture_output=True)

    # -- interrupts ------------------------------------------------------
    def test_interrupt_at_the_save_prompt_leaves_nothing(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                template, log = self.make_log(SMALL_LOG)
                with Holder("shared", log):
                    run = self.start(log, template)
                    run.out.wait_for(PROMPT)
                    self.assertEqual(len(temp_files(self.dir)), 1)  # the new log waits
                    run.proc.send_signal(sig)
                    code, out, err = run.wait()
                # Ended by the signal itself, as the parent sees it.
                self.assertEqual(code, -sig, err)
                self.assertEqual(self.read(log), SMALL_LOG)
                self.assertEqual(self.log_dir_names(log), ["export.log", "templates"])

    def test_interrupt_while_a_large_log_is_rewritten_leaves_nothing(self):
        content, _ = export_log(1_000_000)  # about 96 MiB
        template = os.path.join(self.dir, "large.template")
        with open(template, "wb") as f:
            f.write(content)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                log = os.path.join(self.dir, "export.log")
                run = self.start(log, template, stdin=subprocess.DEVNULL)
                self.wait_for_temp(self.dir)
                run.proc.send_signal(sig)
                code, out, err = run.wait()
                self.assertEqual(code, -sig, err)
                self.assertEqual(temp_files(self.dir), [])
                self.assertEqual(self.read(log), content)
                os.remove(log)

    def test_interrupt_from_the_terminal_while_the_utility_runs_is_the_utilitys(self):
        template, log = self.make_log(SMALL_LOG)
        record = os.path.join(self.dir, "record")
        env = self.env(template, FGAC_STANDIN_RECORD=record, FGAC_STANDIN_READ_STDIN="1")

        def started_with_interrupts_ignored_and_a_signal_blocked():
            # A new process group, as a job's own terminal session would be.
            os.setpgid(0, 0)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM})

        # The utility reads its standard input: it runs until that ends.
        run = self.start(log, template, env=env,
                         preexec_fn=started_with_interrupts_ignored_and_a_signal_blocked)
        utility = self.child_of(run.proc.pid)
        status = self.signal_status(utility)
        # The utility starts with default dispositions and nothing blocked
        # (signals 32 and 33 are the C library's own, out of any program's reach).
        libc_own = (1 << 31) | (1 << 32)
        self.assertEqual(status["SigIgn"] & ~libc_own, 0, status)
        self.assertEqual(status["SigBlk"] & ~libc_own, 0, status)
        # Ctrl+C at the terminal: SIGINT to the whole group. The wrapper waits
        # on; the utility, at its default, dies of it.
        run.proc.stdin.write(b"partial")
        run.proc.stdin.flush()
        os.killpg(run.proc.pid, signal.SIGINT)
        code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(out, self.banner + b"Process execution failed.\r\n")
        self.assertEqual(self.read(log), SMALL_LOG)  # not rewritten after a kill

        # SIGINT and SIGQUIT to the wrapper alone while the utility runs:
        # ignored; the utility ends by itself and the log is rewritten.
        run = self.start(log, template, env=env)
        self.child_of(run.proc.pid)
        run.proc.send_signal(signal.SIGINT)
        run.proc.send_signal(signal.SIGQUIT)
        time.sleep(0.2)
        self.assertIsNone(run.proc.poll())
        run.proc.stdin.close()
        code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(out, self.banner + UTILITY_DONE)
        self.assertEqual(self.read(log), SMALL_REWRITTEN)

    def child_of(self, pid, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    children = f.read().split()
            except FileNotFoundError:
                children = []
            for child in children:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().strip() == "exp":
                        return int(child)
            time.sleep(0.01)
        raise AssertionError("the utility did not start")

    def signal_status(self, pid):
        status = {}
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("SigIgn", "SigBlk"):
                    status[key] = int(value.strip(), 16)
        return status

    # -- leftovers -------------------------------------------------------
    def test_next_run_sweeps_what_kill_9_left(self):
        template, log = self.make_log(SMALL_LOG)
        with Holder("shared", log) as holder:
            run = self.start(log, template)
            run.out.wait_for(PROMPT)
            left = temp_files(self.dir)
            run.proc.kill()
            run.wait()
            self.assertEqual(temp_files(self.dir), left)  # nobody could remove it
            holder.release()
        run = self.start(log, template, stdin=subprocess.DEVNULL)
        code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(err, b"")
        self.assertEqual(self.read(log), SMALL_REWRITTEN)
        self.assertEqual(self.log_dir_names(log), ["export.log", "templates"])

    def test_a_live_runs_temporary_file_is_left_alone(self):
        template, log = self.make_log(SMALL_LOG)
        with Holder("shared", log) as holder:
            first = self.start(log, template)
            first.out.wait_for(PROMPT)
            [live] = temp_files(self.dir)
            # A second run on the same log gets as far as its own save, which
            # the holder refuses; it gives up at the end of its input.
            second = self.start(log, template, stdin=subprocess.DEVNULL)
            code, out, err = second.wait()
            self.assertEqual(code, 0, err)
            self.assertEqual(out, self.banner + UTILITY_DONE + PROMPT)
            self.assertEqual(temp_files(self.dir), [live])
            holder.release()
            first.answer(b"y\n")
            code, out, err = first.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read(log), SMALL_REWRITTEN)
        self.assertEqual(temp_files(self.dir), [])

    def test_sweep_takes_only_our_unheld_leftovers(self):
        template, log = self.make_log(SMALL_LOG)
        made = {}

        def make(name, content=b"x"):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(content)
            made[name] = path
            return path

        make(".export.log.fgac-Ab12Cd")        # ours, nobody holds it: removed
        held = make(".export.log.fgac-Held01")  # held like a live run's: stays
        stays = [
            make(".export.log.fgac-Ab12C"),     # one character short
            make(".export.log.fgac-Ab12Cde"),   # one too many
            make(".export.log.fgac-Ab_2Cd"),    # not from the pattern's alphabet
            make(".other.log.fgac-Ab12Cd"),     # another log's
            make("export.log.fgac-Ab12Cd"),     # not hidden
        ]
        target = make("precious")
        os.symlink(target, os.path.join(self.dir, ".export.log.fgac-Link01"))
        os.mkdir(os.path.join(self.dir, ".export.log.fgac-Dir001"))
        with Holder("exclusive", held):
            run = self.start(log, template, stdin=subprocess.DEVNULL)
            code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read(log), SMALL_REWRITTEN)
        expected = sorted(
            [os.path.basename(p) for p in stays + [held, target]]
            + [".export.log.fgac-Link01", ".export.log.fgac-Dir001", "export.log",
               "templates"])
        self.assertEqual(sorted(os.listdir(self.dir)), expected)
        self.assertEqual(self.read(target), b"x")

    # -- many runs -------------------------------------------------------
    def test_eight_runs_at_once_with_large_logs_and_short_holds(self):
        content, rewritten = export_log(250_000)  # about 24 MiB
        self.assertGreater(len(content), 23 * 1024 * 1024)
        logs, templates, holders, runs, threads = [], [], [], [], []
        try:
            for i in range(8):
                sub = os.path.join(self.dir, f"job{i}")
                os.mkdir(sub)
                template, log = self.make_log(content, directory=sub)
                logs.append(log)
                templates.append(template)
                holders.append(Holder("exclusive", log))
            for log, template in zip(logs, templates):
                runs.append(self.start(log, template, stdin=subprocess.DEVNULL))
            for holder, run in zip(holders, runs):
                threads.append(holder.release_after(run.out, UTILITY_DONE, 0.3))
            results = [run.wait() for run in runs]
        finally:
            for holder in holders:
                holder.release()
        for log, (code, out, err) in zip(logs, results):
            self.assertEqual(code, 0, err)
            self.assertEqual(out, self.banner + UTILITY_DONE, log)
            self.assertEqual(err, b"", log)
            self.assertEqual(self.read(log), rewritten, log)
            self.assertEqual(os.listdir(os.path.dirname(log)), ["export.log"])

    def test_two_runs_on_the_same_log_at_once(self):
        template, log = self.make_log(SMALL_LOG)
        # Both loads get through; both saves wait for the holder, so that each
        # run's temporary file exists while the other sweeps.
        with Holder("shared", log) as holder:
            runs = [self.start(log, template, stdin=subprocess.DEVNULL) for _ in range(2)]
            for run in runs:
                run.out.wait_for(UTILITY_DONE)
            deadline = time.monotonic() + 60
            while len(temp_files(self.dir)) < 2 and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(len(temp_files(self.dir)), 2)
            holder.release()
            results = [run.wait() for run in runs]
        for code, out, err in results:
            self.assertEqual(code, 0, err)
            self.assertEqual(out, self.banner + UTILITY_DONE)
            self.assertEqual(err, b"")
        self.assertEqual(self.read(log), SMALL_REWRITTEN)
        self.assertEqual(temp_files(self.dir), [])

    # -- launch ----------------------------------------------------------
    def test_missing_utility_names_the_path_searched(self):
        template, log = self.make_log(SMALL_LOG)
        env = self.env(template, PATH="/nonexistent/a:/nonexistent/b")
        run = self.start(log, template, stdin=subprocess.DEVNULL, env=env)
        code, out, err = run.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(
            out, self.banner + b"Cannot start process.\r\nReason: No such file or directory\r\n")
        self.assertEqual(
            err, b'fgac-expimp: cannot start the utility: looked for "exp" in '
                 b'PATH=/nonexistent/a:/nonexistent/b: No such file or directory\n')
        self.assertEqual(self.read(log), SMALL_LOG)


if __name__ == "__main__":
    unittest.main()
