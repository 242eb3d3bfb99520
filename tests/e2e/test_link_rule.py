"""Links on the log's way are followed by the protected-links rule, applied
by the program whatever the machine's fs.protected_symlinks says: in a
sticky directory that others may write, a link owned by neither the running
user nor the directory's owner is refused, naming the link and its owner,
and nothing is made or written through it. A link at the log's name that
leads to nothing is refused whoever owns it. Links of the running user's,
and links in a directory only root may write, are followed as ever.

Runs as root on Linux; the other user is nobody, acting through setpriv. The
test sets fs.protected_symlinks to 0 and to 1 and puts it back; where it
cannot be set, that setting is skipped with a message."""

import os
import subprocess
import unittest

import harness

from harness import NOT_PRODUCED, UTILITY_DONE
from harness import WARNED_EXPORT_LOG as UTILITY_LOG
from harness import WARNED_EXPORT_REWRITTEN as REWRITTEN
SECRET = b"root:only:secret\n"
SYSCTL = "/proc/sys/fs/protected_symlinks"

NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]


def refused_line(log, link):
    return (b"fgac-expimp: cannot claim log file %s for this run: symbolic link %s belongs "
            b"to user nobody, neither this user nor the owner of its directory, which others "
            b"may write (sticky): not followed: nothing was started\n"
            % (log.encode(), link.encode()))


def dangling_line(log, link, text):
    return (b"fgac-expimp: cannot claim log file %s for this run: symbolic link %s leads "
            b"to %s, which does not exist: no log is made through a link: nothing was "
            b"started\n" % (log.encode(), link.encode(), text.encode()))


class LinkRuleTest(harness.HeldUtilityTestCase):
    DIR_PREFIX = "fgac-links-"
    UTILITY_LOG = UTILITY_LOG

    def setUp(self):
        if harness.is_windows():
            harness.skip_test("symbolic links of other users are a POSIX matter here")
        if os.geteuid() != 0:
            harness.skip_test("needs root, to act as a second user (nobody) through setpriv")
        super().setUp()
        self.shared = os.path.join(self.dir, "shared")  # like /tmp
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o1777)
        self.victim = os.path.join(self.dir, "victim")  # root's own
        os.mkdir(self.victim)
        self.runs = 0

    # -- helpers ---------------------------------------------------------
    def run_once(self, log):
        self.runs += 1
        record = os.path.join(self.work, f"record{self.runs}")
        env = dict(self.db.env)
        env["FGAC_STANDIN_LOG_TEMPLATE"] = self.template
        env["FGAC_STANDIN_STDOUT"] = UTILITY_DONE.decode()
        env["FGAC_STANDIN_RECORD"] = record
        args = ["DIRECTION=EXP", self.db.userid(self.db.direct), "LOG=" + log]
        res = subprocess.run(harness.wrapper_command(args), env=harness.tools_env(env),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        return res, os.path.exists(record)

    def link_as_nobody(self, text, link):
        subprocess.run(AS_NOBODY + ["ln", "-s", text, link], check=True)
        self.assertEqual(os.lstat(link).st_uid, NOBODY)

    def secret(self):
        path = os.path.join(self.victim, "secret")
        with open(path, "wb") as f:
            f.write(SECRET)
        os.chmod(path, 0o644)
        return path

    def with_protected_links(self, check):
        """Runs `check` with fs.protected_symlinks at 0 and at 1, and puts the
        setting back."""
        try:
            with open(SYSCTL) as f:
                old = f.read().strip()
        except OSError as e:
            print(f"SKIPPED (the machine's setting): {SYSCTL} cannot be read: {e}",
                  flush=True)
            check()
            return
        try:
            for value in ("0", "1"):
                try:
                    with open(SYSCTL, "w") as f:
                        f.write(value)
                except OSError as e:
                    print(f"SKIPPED (fs.protected_symlinks={value}): cannot be set: {e}",
                          flush=True)
                    continue
                with self.subTest(protected_symlinks=value):
                    check()
        finally:
            try:
                with open(SYSCTL, "w") as f:
                    f.write(old)
            except OSError:
                pass

    def clear(self, *paths):
        for path in paths:
            if os.path.lexists(path):
                os.remove(path)

    # -- another user's links in a sticky directory ----------------------
    def test_another_users_link_to_nothing_makes_nothing(self):
        target = os.path.join(self.victim, "nologin")
        log = os.path.join(self.shared, "export.log")

        def check():
            self.clear(log)
            self.link_as_nobody(target, log)
            res, started = self.run_once(log)
            self.assertEqual(res.stdout, self.banner + NOT_PRODUCED)
            self.assertEqual(res.stderr, refused_line(log, log))
            self.assertFalse(started, "the utility was started")
            self.assertFalse(os.path.lexists(target), "the link's target was made")
            self.assertEqual(os.listdir(self.victim), [])
            self.assertEqual(os.listdir(self.shared), ["export.log"])  # nothing left
        self.with_protected_links(check)

    def test_another_users_link_to_a_root_file_is_not_followed(self):
        log = os.path.join(self.shared, "export.log")
        dir_link = os.path.join(self.shared, "logs")

        def check():
            secret = self.secret()
            before = os.stat(secret)
            for label, link, value in (("at the name", log, log),
                                       ("on the way", dir_link,
                                        os.path.join(dir_link, "secret"))):
                with self.subTest(label):
                    self.clear(log, dir_link)
                    self.link_as_nobody(secret if link == log else self.victim, link)
                    res, started = self.run_once(value)
                    self.assertEqual(res.stdout, self.banner + NOT_PRODUCED)
                    self.assertEqual(res.stderr, refused_line(value, link))
                    self.assertFalse(started, "the utility was started")
                    after = os.stat(secret)
                    self.assertEqual(self.read(secret), SECRET)
                    self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_mode),
                                     (before.st_ino, before.st_mtime_ns, before.st_mode))
                    self.assertEqual(os.listdir(self.victim), ["secret"])
                    self.assertEqual(os.listdir(self.shared), [os.path.basename(link)])
        self.with_protected_links(check)

    # -- links that are followed as ever -----------------------------------
    def test_links_of_the_running_user_or_in_a_root_only_directory_are_followed(self):
        root_only = os.path.join(self.dir, "root-only")
        os.mkdir(root_only)
        os.chmod(root_only, 0o755)

        def check():
            target = os.path.join(self.victim, "export.log")
            for label, directory, owner in (("root's link in the sticky directory",
                                             self.shared, 0),
                                            ("nobody's link in a root-only directory",
                                             root_only, NOBODY)):
                with self.subTest(label):
                    link = os.path.join(directory, "export.log")
                    self.clear(link, target)
                    with open(target, "wb") as f:
                        f.write(b"last night's\n")
                    os.symlink(target, link)
                    os.lchown(link, owner, owner)
                    res, started = self.run_once(link)
                    self.assertEqual(res.stdout, self.banner + UTILITY_DONE)
                    self.assertEqual(res.stderr, b"")
                    self.assertTrue(started)
                    self.assertEqual(self.read(target), REWRITTEN)
                    self.assertEqual(os.readlink(link), target)
                    self.assertEqual(os.listdir(self.victim), ["export.log"])
            # A link to nothing is refused whoever made it: the log is never
            # made where a link points.
            link = os.path.join(self.shared, "export.log")
            self.clear(link, target)
            os.symlink(target, link)
            res, started = self.run_once(link)
            self.assertEqual(res.stdout, self.banner + NOT_PRODUCED)
            self.assertEqual(res.stderr, dangling_line(link, link, target))
            self.assertFalse(started)
            self.assertEqual(os.listdir(self.victim), [])
        self.with_protected_links(check)


if __name__ == "__main__":
    unittest.main()
