"""The driver on the built binary: exact console bytes of the banner, the usage
text and the USERID message, exit status, and a console that cannot be
written."""

import os
import subprocess
import unittest

import harness

BANNER = (
    b"\r\n"
    b"Oracle 9iR2 Export-Import utility for FGAC-protected data.\r\n"
    b"fgac-expimp 1.0: checks EXEMPT ACCESS POLICY for USERID, runs EXP or IMP, "
    b"then cleans its LOG.\r\n"
    b"\r\n"
)
USAGE = (
    b'Parameters needed to pass are equal to those of "exp.exe" and "imp.exe"\r\n'
    b"Your should only add parameter DIRECTION=[EXP|IMP] to set the specific\r\n"
    b"program mode, e.g. DIRECTION=EXP - for data export.\r\n"
)
BAD_USERID = b"Parameter USERID not specified or incorrect.\r\n"


class DriverTest(unittest.TestCase):
    def run_ok(self, args, stdin=None):
        res = harness.run_wrapper(args, stdin=stdin)
        self.assertEqual(res.returncode, 0, res.stderr)
        if res.stdout.endswith(BAD_USERID):
            # A refused login says why, in one line on standard error.
            self.assertRegex(res.stderr, rb"\Afgac-expimp: [^\n]+\r?\n\Z")
        else:
            self.assertEqual(res.stderr, b"")
        return res.stdout

    def test_no_arguments_prints_banner_and_usage(self):
        self.assertEqual(self.run_ok([]), BANNER + USAGE)

    def test_help_switch_in_any_case_and_place(self):
        valid = ["DIRECTION=EXP", "USERID=scott/tiger@orcl", "LOG=x.log"]
        for switch in ["/?", "-?", "/h", "-H", "/Help", "-HELP", "-help", "/HELP"]:
            for pos in (0, 1, 3):
                args = list(valid)
                args.insert(pos, switch)
                with self.subTest(args=args):
                    self.assertEqual(self.run_ok(args), BANNER + USAGE)

    def test_near_help_switches_are_ordinary_arguments(self):
        for arg in ["/helpx", "--help", "/ ?", "-h2"]:
            with self.subTest(arg=arg):
                self.assertEqual(self.run_ok([arg, "DIRECTION=EXP"]), BANNER + BAD_USERID)

    def test_direction_must_be_exp_or_imp(self):
        bad = [
            ["USERID=a/b@c"],
            ["DIRECTION", "USERID=a/b@c"],
            ["DIRECTION=", "USERID=a/b@c"],
            ["DIRECTION=EXPORT", "USERID=a/b@c"],
            ["DIRECTION=EXP ", "USERID=a/b@c"],
            ["DIRECTION =EXP", "USERID=a/b@c"],
            ["DIR=EXP", "USERID=a/b@c"],
            ["DIRECTION=IMP,EXP", "USERID=a/b@c"],
        ]
        for args in bad:
            with self.subTest(args=args):
                self.assertEqual(self.run_ok(args), BANNER + USAGE)

    def test_direction_in_any_case_reaches_the_userid_check(self):
        for arg in ["DIRECTION=EXP", "direction=exp", "Direction=Imp", "dIrEcTiOn=iMp"]:
            with self.subTest(arg=arg):
                self.assertEqual(self.run_ok(["x=1", arg]), BANNER + BAD_USERID)

    def test_first_direction_decides(self):
        self.assertEqual(self.run_ok(["DIRECTION=bad", "DIRECTION=EXP"]), BANNER + USAGE)

    def test_userid_variants_that_are_refused(self):
        for value in [
            None,
            "USERID",
            "USERID=",
            "USERID=scott",
            "USERID=scott/tiger",
            "USERID=scott@orcl",
            "USERID=/tiger@orcl",
            "USERID=scott/@orcl",
            "USERID=scott/tiger@",
            "USER=scott/tiger@orcl",
            "scott/tiger@orcl",
        ]:
            args = ["DIRECTION=IMP"] + ([value] if value else [])
            with self.subTest(args=args):
                self.assertEqual(self.run_ok(args), BANNER + BAD_USERID)

    def test_console_output_that_cannot_be_written_aborts_with_status_1(self):
        if not os.path.exists("/dev/full"):
            harness.skip("no /dev/full")
        for args in ([], ["DIRECTION=EXP", "USERID=scott/tiger@orcl", "LOG=x.log"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    res = subprocess.run(
                        harness.wrapper_command(args),
                        env=harness.tools_env(),
                        stdin=subprocess.DEVNULL,
                        stdout=full,
                        stderr=subprocess.PIPE,
                        timeout=120,
                    )
                self.assertEqual(res.returncode, 1)
                self.assertIn(b"standard output", res.stderr)


if __name__ == "__main__":
    unittest.main()
