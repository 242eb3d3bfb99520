"""The log's name is pinned before the utility starts, with real processes:
only the file the utility wrote through the name as it stood then is ever
rewritten. A link planted at the name by another user, a link re-pointed, or
the log replaced (mv, sed -i) or removed while the utility runs leaves every
file as it is, with "Log file not produced." and what changed on standard
error. A log that did not exist is made empty for the utility and goes again
when the utility writes nothing into it.

The utility (the stand-in) writes its log and then waits for a file the test
creates (FGAC_STANDIN_WAIT_FOR): the test changes the name in between. Under
wine the runs are Windows processes and the name is told by the file's index;
wine shows no links as links, so the link cases run on Linux only."""

import os
import stat
import subprocess
import unittest

import harness

from harness import NOT_PRODUCED, UTILITY_DONE
from harness import WARNED_EXPORT_LOG as UTILITY_LOG
from harness import WARNED_EXPORT_REWRITTEN as REWRITTEN
SECRET = b"root:only:secret\n"

WINE_LINK_REASON = (
    "wine shows a Linux symbolic link as the file it points to, not as a link, so "
    "there is no link for the program to pin")


def changed_line(log, what):
    """The line on standard error for the LOG value `log` whose name changed."""
    ends = {
        "elsewhere": b" leads elsewhere than when the utility started (a link or "
                     b"directory on its way was changed)",
        "replaced": b" was replaced by another file since the utility started",
        "gone": b" was removed or renamed since the utility started",
    }
    return (b"fgac-expimp: log file " + log.encode() + ends[what] +
            b"; every file was left as it is" + harness.stderr_eol())


class PinnedLogTest(harness.HeldUtilityTestCase):
    DIR_PREFIX = "fgac-pin-"
    UTILITY_LOG = UTILITY_LOG

    # -- helpers ---------------------------------------------------------
    def arg(self, log):
        return "LOG=" + (harness.native_path(log) if os.path.isabs(log) else log)

    def env(self, write=True, wait_for=None, **extra):
        env = dict(self.db.env)
        if write:
            env["FGAC_STANDIN_LOG_TEMPLATE"] = harness.native_path(self.template)
        env["FGAC_STANDIN_STDOUT"] = UTILITY_DONE.decode()
        if wait_for:
            env["FGAC_STANDIN_WAIT_FOR"] = harness.native_path(wait_for)
        env.update(extra)
        return env

    def run_once(self, log, cwd=None, preexec_fn=None, **env):
        args = ["DIRECTION=EXP", self.db.userid(self.db.direct), self.arg(log)]
        return subprocess.run(
            harness.wrapper_command(args), env=harness.tools_env(self.env(**env)),
            cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
            preexec_fn=preexec_fn)

    def start_held(self, log, written, cwd=None):
        """A run whose utility writes the log and then waits: returns the
        process once the utility has written `written` (the path it writes
        through), and the file that lets the utility end."""
        release = os.path.join(self.work, f"release{len(self.releases)}")
        self.releases.append(release)
        args = ["DIRECTION=EXP", self.db.userid(self.db.direct), self.arg(log)]
        proc = self.start_run_until(
            args, self.env(wait_for=release), lambda: self.read(written) == UTILITY_LOG,
            "the utility did not write its log", cwd=cwd)
        return proc, release

    def finish(self, proc, release):
        with open(release, "wb"):
            pass
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, err)
        return out, err

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except (FileNotFoundError, NotADirectoryError):
            return None

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def need_links(self):
        if harness.is_windows():
            harness.skip_test(WINE_LINK_REASON)

    # -- another user plants a link --------------------------------------
    def test_a_link_planted_by_another_user_rewrites_no_other_file(self):
        # Root runs the export with a log that does not exist yet in a
        # directory another user may write. While the utility writes, that
        # user puts a link to a root-only file at the log's name. Where the
        # directory is sticky (as /tmp) the user cannot take the name from
        # root's file, and the run goes on as usual.
        if harness.is_windows():
            harness.skip_test(WINE_LINK_REASON + "; and wine runs as one user only")
        if os.geteuid() != 0:
            harness.skip_test("another user's link needs root to run the export "
                              "(CI runs as root)")
        secret = os.path.join(self.dir, "secret")
        for mode, sticky in ((0o777, False), (0o1777, True)):
            with self.subTest(mode=oct(mode)):
                self.write(secret, SECRET)
                os.chmod(secret, 0o600)
                log = os.path.join(self.logs, "export.log")
                if os.path.lexists(log):
                    os.remove(log)
                os.chmod(self.logs, mode)
                proc, release = self.start_held(log, log)
                planted = subprocess.run(
                    ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                     "ln", "-sfn", secret, log], capture_output=True)
                out, err = self.finish(proc, release)
                self.assertEqual(self.read(secret), SECRET)
                self.assertEqual(stat.S_IMODE(os.stat(secret).st_mode), 0o600)
                if sticky:
                    self.assertNotEqual(planted.returncode, 0, "nobody replaced root's file")
                    self.assertEqual(out, self.banner + UTILITY_DONE)
                    self.assertEqual(err, b"")
                    self.assertEqual(self.read(log), REWRITTEN)
                else:
                    self.assertEqual(planted.returncode, 0, planted.stderr)
                    self.assertEqual(out, self.banner + UTILITY_DONE + NOT_PRODUCED)
                    self.assertEqual(err, changed_line(log, "elsewhere"))
                    self.assertEqual(os.readlink(log), secret)  # left as it is
                self.assertEqual(sorted(os.listdir(self.logs)), ["export.log"])

    # -- the name changes while the utility runs --------------------------
    def test_a_name_changed_while_the_utility_runs_leaves_every_file_alone(self):
        other = os.path.join(self.logs, "other.log")

        def repoint(log):
            os.symlink("other.log", log + ".new")
            os.replace(log + ".new", log)

        def move_over(log):
            self.write(other + ".new", b"someone else's\n")
            subprocess.run(["mv", other + ".new", log], check=True)

        def edit_in_place(log):
            subprocess.run(["sed", "-i", "s/Production/Edited/", log], check=True)

        # (label, the log is a link to a.log, the change, what changed, the
        # name's content afterwards)
        cases = [
            ("link re-pointed", True, repoint, "elsewhere", b"other\n"),
            ("replaced by mv", False, move_over, "replaced", b"someone else's\n"),
            ("edited by sed -i", False, edit_in_place, "replaced",
             UTILITY_LOG.replace(b"Production", b"Edited")),
            ("removed", False, os.remove, "gone", None),
        ]
        for label, link, change, what, after in cases:
            with self.subTest(label):
                if link and harness.is_windows():
                    print(f"SKIPPED ({label}): " + WINE_LINK_REASON, flush=True)
                    continue
                for name in os.listdir(self.logs):
                    os.remove(os.path.join(self.logs, name))
                self.write(other, b"other\n")
                log = os.path.join(self.logs, "current.log")
                written = log
                if link:
                    written = os.path.join(self.logs, "a.log")
                    self.write(written, b"")  # a link to nothing is refused
                    os.symlink("a.log", log)
                proc, release = self.start_held(log, written)
                change(log)
                out, err = self.finish(proc, release)
                self.assertEqual(out, self.banner + UTILITY_DONE + NOT_PRODUCED)
                self.assertEqual(err, changed_line(harness.native_path(log), what))
                self.assertEqual(self.read(log), after)
                if link:
                    self.assertEqual(self.read(written), UTILITY_LOG)
                else:
                    self.assertEqual(self.read(other), b"other\n")
                leftovers = [n for n in os.listdir(self.logs) if n.startswith(".")]
                self.assertEqual(leftovers, [])

    # -- the log the pin makes ---------------------------------------------
    def test_a_log_made_for_the_utility_goes_when_nothing_is_written(self):
        log = os.path.join(self.logs, "export.log")
        res = self.run_once(log, write=False)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, self.banner + UTILITY_DONE + NOT_PRODUCED)
        self.assertEqual(res.stderr, b"")
        self.assertEqual(os.listdir(self.logs), [])

        # The utility cannot even start.
        if harness.is_windows():
            res = self.run_once(log, cwd=self.work,
                                WINEPATH=harness.native_path("/nonexistent/a"))
        else:
            res = self.run_once(log, PATH="/nonexistent/a")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertTrue(res.stdout.startswith(self.banner + b"Cannot start process.\r\n"),
                        res.stdout)
        self.assertEqual(os.listdir(self.logs), [])

    def test_what_the_run_made_goes_from_a_directory_moved_away_mid_run(self):
        """The log's directory is renamed while the utility runs and writes
        nothing: the empty log made for it and the claim are removed where
        the directory went, and nothing else is touched."""
        if harness.is_windows():
            harness.skip_test("Windows holds the log's directory without delete sharing, so "
                              "it cannot be moved (wine does not hold it so)")
        log = os.path.join(self.logs, "export.log")
        release = os.path.join(self.work, "release-moved")
        self.releases.append(release)
        args = ["DIRECTION=EXP", self.db.userid(self.db.direct), self.arg(log)]
        proc = self.start_run_until(
            args, self.env(write=False, wait_for=release),
            lambda: self.read(log) == b"" and len(os.listdir(self.logs)) == 2,
            "the log was not made for the utility")
        moved = self.logs + ".moved"
        os.rename(self.logs, moved)
        os.mkdir(self.logs)
        self.write(log, b"a new file where the log was\n")
        out, err = self.finish(proc, release)
        self.assertEqual(out, self.banner + UTILITY_DONE + NOT_PRODUCED)
        self.assertEqual(os.listdir(moved), [])
        self.assertEqual(self.read(log), b"a new file where the log was\n")
        self.assertEqual(os.listdir(self.logs), ["export.log"])

    def test_a_log_made_for_the_utility_has_the_mode_the_utility_would_give_it(self):
        if harness.is_windows():
            harness.skip_test("Windows files have no mode bits; wine maps them its own way")
        log = os.path.join(self.logs, "export.log")
        for umask in (0o022, 0o027, 0o002):
            with self.subTest(umask=oct(umask)):
                if os.path.exists(log):
                    os.remove(log)
                res = self.run_once(log, preexec_fn=lambda: os.umask(umask))
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stdout, self.banner + UTILITY_DONE)
                self.assertEqual(self.read(log), REWRITTEN)
                self.assertEqual(stat.S_IMODE(os.stat(log).st_mode), 0o666 & ~umask)

    def test_a_log_reached_through_a_link_is_rewritten_with_the_link_kept(self):
        self.need_links()
        target = os.path.join(self.logs, "2026-12-16.log")
        link = os.path.join(self.work, "current.log")
        os.symlink(os.path.join("..", "logs", "2026-12-16.log"), link)
        self.write(target, b"last night's\n")
        res = self.run_once(link)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, self.banner + UTILITY_DONE)
        self.assertEqual(res.stderr, b"")
        self.assertEqual(self.read(target), REWRITTEN)
        self.assertEqual(os.readlink(link), os.path.join("..", "logs", "2026-12-16.log"))
        self.assertEqual(os.listdir(self.logs), ["2026-12-16.log"])

    def test_a_link_to_nothing_is_refused_and_nothing_is_made(self):
        self.need_links()
        link = os.path.join(self.work, "current.log")
        os.symlink(os.path.join("..", "logs", "2026-12-16.log"), link)
        before = sorted(os.listdir(self.work))
        res = self.run_once(link)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, self.banner + NOT_PRODUCED)
        self.assertEqual(
            res.stderr,
            b"fgac-expimp: cannot claim log file %s for this run: symbolic link %s leads "
            b"to ../logs/2026-12-16.log, which does not exist: no log is made through a "
            b"link: nothing was started\n" % (link.encode(), link.encode()))
        self.assertEqual(os.listdir(self.logs), [])
        self.assertEqual(sorted(os.listdir(self.work)), before)


if __name__ == "__main__":
    unittest.main()
