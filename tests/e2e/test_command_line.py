"""Windows only: the program splits its raw command line itself. A Windows
launcher hands exact command lines to a probe built from the program's own
collection code and to the wrapper."""

import os
import subprocess
import unittest

import harness


def launch(command_line):
    """Runs the launcher, which starts `command_line` (bytes) unchanged."""
    cfg = harness.load_config()
    launcher = os.path.join(cfg["tools_dir"], "wine_launcher.exe")
    return subprocess.run(
        [cfg["emulator"], launcher, command_line.hex()],
        env=harness.tools_env(),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=120,
    )


def windows_path(path):
    # Wine maps the Linux root to drive Z:.
    return b"Z:" + os.fsencode(path).replace(b"/", b"\\")


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.is_windows():
            harness.skip("raw command lines exist on Windows only")
        cfg = harness.load_config()
        cls.probe = windows_path(os.path.join(cfg["tools_dir"], "collect_probe.exe"))
        cls.wrapper = windows_path(cfg["wrapper"])

    def collected(self, tail):
        res = launch(b'"' + self.probe + b'"' + tail)
        self.assertEqual(res.returncode, 0, res.stderr)
        return [bytes.fromhex(l) for l in res.stdout.decode().split()]

    def test_entries_collected_from_exact_command_lines(self):
        cases = [
            (b"  a  b\t\tc  ", [b"a", b"b", b"c"]),
            (b' "LOG=C:\\My Logs\\x.log" FILE="a b".dmp', [b"LOG=C:\\My Logs\\x.log", b"FILE=a b.dmp"]),
            (b' """"x "" y', [b"x", b"y"]),
            (b' a "', [b"a"]),
            (b' a ""', [b"a"]),
            (b' a "b  c', [b"a", b"b  c"]),
            (b' a\\"b c"', [b'a\\b c']),
            (b" \xe4\xf6\xfc=\xff \x80", [b"\xe4\xf6\xfc=\xff", b"\x80"]),
            (b" a\x01b", [b"a", b"b"]),
            (b"", []),
        ]
        for tail, expected in cases:
            with self.subTest(tail=tail):
                self.assertEqual(self.collected(tail), expected)

    def test_program_name_is_dropped_even_when_quoted_with_blanks(self):
        self.assertEqual(self.collected(b" x"), [b"x"])

    def test_wrapper_reads_quoted_arguments_whole(self):
        # A help switch written inside quotes is still one help switch; a
        # DIRECTION whose value holds a quoted blank is not a valid one.
        help_run = launch(b'"' + self.wrapper + b'" DIRECTION=EXP "/h"')
        self.assertTrue(help_run.stdout.endswith(b"program mode, e.g. DIRECTION=EXP - for data export.\r\n"))
        bad_dir = launch(b'"' + self.wrapper + b'" "DIRECTION=EXP " USERID=a/b@c')
        self.assertTrue(bad_dir.stdout.endswith(b"for data export.\r\n"))
        pairs = launch(b'"' + self.wrapper + b'" "" ""')
        self.assertTrue(pairs.stdout.endswith(b"for data export.\r\n"))  # no arguments at all
        userid = launch(b'"' + self.wrapper + b'" "DIRECTION=IMP" USERID=a/b"@"')
        self.assertTrue(userid.stdout.endswith(b"Parameter USERID not specified or incorrect.\r\n"))
        for res in (help_run, bad_dir, pairs, userid):
            self.assertEqual(res.returncode, 0)


if __name__ == "__main__":
    unittest.main()
