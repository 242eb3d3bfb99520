"""The examples: nightly-export.sh run as cron would run it, with the built
wrapper, the stand-in utility and the real database; nightly-export.cmd under
wine, with the stand-in in the wrapper's place (the privilege check cannot
pass under wine). Each exits 0 only for a clean log written by this run, and
is not fooled by last night's."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SUCCESS = b"Export terminated successfully without warnings.\r\n"
# What wine's start program prints when it cannot start a program at all.
WINE_START_FAILED = b"ShellExecuteEx failed"


class NightlyExportShellTest(harness.DatabaseTestCase):
    @classmethod
    def setUpClass(cls):
        if harness.is_windows():
            raise unittest.SkipTest("the shell example is for Linux")
        super().setUpClass()
        cfg = harness.load_config()
        cls.script = os.path.join(cfg["source_dir"], "examples", "nightly-export.sh")
        cls.wrapper_dir = os.path.dirname(cfg["wrapper"])

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fgac-example-")
        self.log = os.path.join(self.dir, "nightly.log")
        self.parfile = os.path.join(self.dir, "nightly.par")
        self.template = os.path.join(self.dir, "template.log")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_script(self, user, utility_log=None, stale_log=None):
        with open(self.parfile, "w") as f:
            f.write(f"# nightly\n{self.db.userid(user)}\nFILE=x.dmp LOG={self.log}\n")
        os.chmod(self.parfile, 0o600)
        if stale_log is not None:
            with open(self.log, "wb") as f:
                f.write(stale_log)
        env = harness.tools_env(self.db.env)
        env.update({
            # As cron gives it, plus where this build's programs are.
            "PATH": os.pathsep.join([self.wrapper_dir, harness.tools_dir(), "/usr/bin:/bin"]),
            "ORACLE_HOME": self.dir,
            "PARFILE": self.parfile,
            "LOG": self.log,
            "TRANSCRIPT": os.path.join(self.dir, "transcript"),
        })
        if utility_log is not None:
            with open(self.template, "wb") as f:
                f.write(utility_log)
            env["FGAC_STANDIN_LOG_TEMPLATE"] = self.template
            env["FGAC_STANDIN_LOG_OUTPUT"] = self.log  # the LOG in the parameter file
        else:
            env["FGAC_STANDIN_EXIT"] = "1"  # fails before writing any log
        return subprocess.run([self.script], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def test_outcomes(self):
        clean = b"Connected.\r\nEXP-00091: questionable statistics\r\nExport terminated " \
                b"successfully with warnings.\r\n"
        failed = b"EXP-00056: ORACLE error 1017 encountered\r\nORA-01017: invalid " \
                 b"username/password\r\nExport terminated unsuccessfully\r\n"
        cases = [
            ("clean run", self.db.direct, clean, None, 0, b""),
            ("clean run over last night's log", self.db.direct, clean,
             b"old\r\n" + SUCCESS, 0, b""),
            ("utility wrote no log, last night's was clean", self.db.direct, None,
             b"old\r\n" + SUCCESS, 1, b"no log"),
            ("errors in the log", self.db.direct, failed, None, 1, b"does not end with"),
            ("refused user", self.db.role_only, clean, b"old\r\n" + SUCCESS, 1, b"no log"),
        ]
        for label, user, utility_log, stale, status, reason in cases:
            with self.subTest(label):
                res = self.run_script(user, utility_log, stale)
                self.assertEqual(res.returncode, status, res.stderr)
                self.assertIn(reason, res.stderr)
                self.assertNotIn(user[1].encode(), res.stdout + res.stderr)
                if status == 0:
                    with open(self.log, "rb") as f:
                        self.assertTrue(f.read().endswith(SUCCESS))


class NightlyExportCmdTest(unittest.TestCase):
    """The check of the .cmd file; EXP.exe stands in for fgac-expimp and
    writes the log the parameter file would name."""

    @classmethod
    def setUpClass(cls):
        if not harness.is_windows():
            raise unittest.SkipTest("the .cmd example runs in the Windows build's tests")
        cfg = harness.load_config()
        cls.script = os.path.join(cfg["source_dir"], "examples", "nightly-export.cmd")
        cls.emulator = cfg["emulator"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fgac-example-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def win(self, name):
        return "Z:" + os.path.join(self.dir, name).replace("/", "\\")

    def run_cmd(self, utility_log):
        # Now and then wine fails to start the command interpreter itself (its
        # start program reports an internal error, and nothing has run); then
        # the whole case is set up and started again.
        for attempt in range(3):
            res = self.run_cmd_once(utility_log)
            if WINE_START_FAILED not in res.stdout + res.stderr:
                return res
            print(f"wine could not start cmd (attempt {attempt + 1}): "
                  f"{(res.stdout + res.stderr).decode(errors='replace').strip()}", flush=True)
        return res

    def run_cmd_once(self, utility_log):
        shutil.copy(self.script, self.dir)
        shutil.copy(os.path.join(harness.tools_dir(), "EXP.exe"),
                    os.path.join(self.dir, "fake.exe"))
        with open(os.path.join(self.dir, "nightly.log"), "wb") as f:
            f.write(b"old\r\n" + SUCCESS)  # last night's, clean
        env = harness.tools_env({
            "FGAC": self.win("fake.exe"),
            "PARFILE": self.win("nightly.par"),
            "LOG": self.win("nightly.log"),
            "TRANSCRIPT": self.win("transcript"),
            "FGAC_STANDIN_LOG_OUTPUT": self.win("nightly.log"),
            "FGAC_STANDIN_RECORD": self.win("record"),
        })
        if utility_log is not None:
            with open(os.path.join(self.dir, "template.log"), "wb") as f:
                f.write(utility_log)
            env["FGAC_STANDIN_LOG_TEMPLATE"] = self.win("template.log")
        return subprocess.run([self.emulator, "cmd", "/c", "nightly-export.cmd"], env=env,
                              cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)

    def test_outcomes(self):
        cases = [
            ("clean log", b"Connected.\r\n" + SUCCESS, 0, b""),
            ("errors in the log", b"ORA-01017: invalid\r\nExport terminated "
             b"unsuccessfully\r\n", 1, b"does not end with"),
            ("empty log", b"", 1, b"does not end with"),
            ("no log written", None, 1, b"no log"),
        ]
        for label, utility_log, status, reason in cases:
            with self.subTest(label):
                res = self.run_cmd(utility_log)
                self.assertEqual(res.returncode, status, res.stdout + res.stderr)
                self.assertIn(reason, res.stderr)
                # The wrapper was started with DIRECTION and PARFILE only.
                args = harness.record_values(
                    harness.read_record(os.path.join(self.dir, "record")), "arg")
                self.assertIn(b"DIRECTION=EXP", args)
                self.assertIn(("PARFILE=" + self.win("nightly.par")).encode(), args)
                os.remove(os.path.join(self.dir, "record"))


if __name__ == "__main__":
    unittest.main()
