"""The cron example examples/nightly-export.sh, run as cron would run it, with
the built wrapper, the stand-in utility and the real database: it exits 0
only for a clean log written by this run, and is not fooled by last night's."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

if harness.is_windows():
    harness.skip("the shell example is for Linux; the privilege check cannot pass under wine")

SUCCESS = b"Export terminated successfully without warnings.\r\n"


class NightlyExportExampleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = harness.PgFixture().__enter__()
        cfg = harness.load_config()
        cls.script = os.path.join(cfg["source_dir"], "examples", "nightly-export.sh")
        cls.wrapper_dir = os.path.dirname(cfg["wrapper"])

    @classmethod
    def tearDownClass(cls):
        cls.db.__exit__(None, None, None)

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


if __name__ == "__main__":
    unittest.main()
