"""The privilege check of the built binary against a real PostgreSQL server
reached through unixODBC: who passes, who is refused, which texts the
database's failures give, the login time limit, credentials that look like
connection-string properties, and that no password is ever printed."""

import os
import socket
import sys
import tempfile
import time
import unittest

import harness

if harness.is_windows():
    harness.skip("the Windows build reaches its database through ADO (see test_gate_ado)")


def refusal(user):
    return b'User "' + user + b'" has no "EXEMPT ACCESS POLICY" system privilege.'


def b(text):
    return text.encode("utf-8")


class GateTest(unittest.TestCase):
    db = None  # the server, started once for the module
    banner = None

    @classmethod
    def setUpClass(cls):
        cls.banner = harness.banner_bytes()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="fgac-gate-")
        self.record = os.path.join(self.tmp.name, "record")
        self.log = os.path.join(self.tmp.name, "export.log")

    def tearDown(self):
        self.tmp.cleanup()

    def run_gate(self, userid, timeout=120, extra_env=None):
        """Runs an export with `userid` ("USERID=...") and a log; returns the
        result with .message (what follows the banner) and .elapsed."""
        template = os.path.join(self.tmp.name, "template.log")
        with open(template, "wb") as f:
            f.write(b"Export terminated successfully without warnings.\r\n")
        env = dict(self.db.env)
        env["FGAC_STANDIN_RECORD"] = self.record
        env["FGAC_STANDIN_LOG_TEMPLATE"] = template
        env.update(extra_env or {})
        start = time.monotonic()
        res = harness.run_wrapper(
            ["DIRECTION=EXP", userid, "LOG=" + self.log], env=env, timeout=timeout)
        res.elapsed = time.monotonic() - start
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertTrue(res.stdout.startswith(self.banner), res.stdout)
        res.message = res.stdout[len(self.banner):]
        return res

    def assert_never_printed(self, res, password):
        secret = b(password)
        self.assertNotIn(secret, res.stdout)
        self.assertNotIn(secret, res.stderr)

    def utility_ran(self):
        return os.path.exists(self.record)

    def assert_refused_with_text(self, res):
        """One console line after the banner, the utility never started."""
        self.assertTrue(res.message.endswith(b"\r\n"), res.message)
        line = res.message[:-2]
        self.assertNotIn(b"\r\n", line)
        self.assertNotEqual(line.strip(), b"")
        self.assertFalse(self.utility_ran())
        self.assertFalse(os.path.exists(self.log), "a refused run touched the log")
        return line

    def test_direct_grant_passes_and_the_utility_runs(self):
        for user in (self.db.direct, self.db.tricky):
            with self.subTest(user=user[0]):
                for path in (self.record, self.log):
                    if os.path.exists(path):
                        os.remove(path)
                res = self.run_gate(self.db.userid(user))
                self.assertEqual(res.message, b"")
                self.assertTrue(self.utility_ran(), "the utility was not started")
                self.assert_never_printed(res, user[1])
                # The utility got USERID as typed.
                with open(self.record) as f:
                    self.assertIn(b(self.db.userid(user)).hex(), f.read())

    def test_users_without_a_direct_grant_are_refused_as_typed(self):
        # tricky_none's name and password read like properties that would log on
        # as the direct user: it is refused under its own name, so it connected
        # as itself.
        for user in (self.db.role_only, self.db.none, self.db.tricky_none):
            with self.subTest(user=user[0]):
                res = self.run_gate(self.db.userid(user))
                self.assertEqual(res.message, refusal(b(user[0])) + b"\r\n")
                self.assertFalse(self.utility_ran())
                self.assertFalse(os.path.exists(self.log))
                self.assert_never_printed(res, user[1])

    def test_product_ignores_the_test_only_variable(self):
        # FGAC_TESTDB steers the data-access double of the test-only program;
        # the product asks the database whatever it says.
        cases = [
            (self.db.none, "grant", False),
            (self.db.role_only, "grant", False),
            (self.db.direct, "none", True),
            (self.db.direct, "error:no database today", True),
        ]
        for user, value, passes in cases:
            with self.subTest(user=user[0], FGAC_TESTDB=value):
                for path in (self.record, self.log):
                    if os.path.exists(path):
                        os.remove(path)
                res = self.run_gate(self.db.userid(user), extra_env={"FGAC_TESTDB": value})
                if passes:
                    self.assertEqual(res.message, b"")
                    self.assertTrue(self.utility_ran())
                else:
                    self.assertEqual(res.message, refusal(b(user[0])) + b"\r\n")
                    self.assertFalse(self.utility_ran())
                    self.assertFalse(os.path.exists(self.log))

    def test_lower_case_user_named_exactly_as_typed(self):
        name, password = self.db.none
        self.assertEqual(name, name.lower())
        res = self.run_gate(self.db.userid((name, password)))
        self.assertEqual(res.message, refusal(b(name)) + b"\r\n")

    def test_database_failures_print_the_driver_text_trimmed(self):
        name, password = self.db.direct
        cases = [
            ("wrong password", (name, "not-" + password), self.db.dsn,
             b"password authentication failed"),
            ("unknown user", ("fgac_nobody", password), self.db.dsn,
             b"password authentication failed"),
            ("unknown data source", (name, password), "FGAC_NO_SUCH_DSN",
             b'ODBC data source "FGAC_NO_SUCH_DSN" is not configured'),
        ]
        for label, user, dsn, expected in cases:
            with self.subTest(label):
                res = self.run_gate(self.db.userid(user, dsn=dsn))
                line = self.assert_refused_with_text(res)
                self.assertIn(expected, line)
                self.assertFalse(line.endswith(b"."), line)
                self.assertFalse(line[-1:].isspace(), line)
                self.assert_never_printed(res, user[1])

    def test_password_is_masked_only_where_it_stands_whole(self):
        # The server's text for a wrong password: 'password authentication
        # failed for user "fgac_direct"'. A password that is a word of that
        # text is masked there; one that is only a piece of a longer word
        # leaves the word as it is (masking it would spell it out).
        name, _ = self.db.direct
        whole_text = b'password authentication failed for user "' + b(name) + b'"'
        cases = [
            ("a word of the text", "authentication",
             b'password ******** failed for user "' + b(name) + b'"'),
            ("the user's name", name, b'password authentication failed for user "********"'),
            ("one letter", "s", whole_text),
            ("the end of the user's name", name[len("fgac_"):], whole_text),
        ]
        for label, password, expected in cases:
            with self.subTest(label):
                res = self.run_gate(self.db.userid((name, password)))
                line = self.assert_refused_with_text(res)
                self.assertIn(expected, line)

    def test_multi_line_driver_text_is_one_line(self):
        # libpq words a refused connection over two lines ("... Connection
        # refused" and "Is the server running on that host ..."), the second
        # indented by a tab.
        self.db.add_dsn("FGAC_NOBODY_HOME", harness.free_port())
        res = self.run_gate(self.db.userid(self.db.direct, dsn="FGAC_NOBODY_HOME"))
        line = self.assert_refused_with_text(res)
        self.assertNotIn(b"\n", line)
        self.assertNotIn(b"\r", line)
        self.assertNotIn(b"\t", line)
        self.assertRegex(line, rb"Connection refused Is the server running")

    def test_an_own_user_sys_privs_of_the_login_does_not_answer(self):
        # A login without the privilege makes an object of its own called
        # user_sys_privs that claims it, where its search path finds it
        # first; the check still asks the dictionary's own view.
        name, _ = self.db.none
        cases = [
            # The default search path starts with the schema named like the user.
            ("view in the schema named like the login", "VIEW", name, False),
            ("table in a schema set first on its search path", "TABLE", "fgac_own", True),
        ]
        for label, kind, schema, set_path in cases:
            with self.subTest(label):
                self.db.psql(f"CREATE SCHEMA {harness.sql_ident(schema)} "
                             f"AUTHORIZATION {harness.sql_ident(name)}")
                if set_path:
                    self.db.psql(f"ALTER ROLE {harness.sql_ident(name)} "
                                 f"SET search_path = {harness.sql_ident(schema)}, public")
                try:
                    if kind == "VIEW":
                        make = ("CREATE VIEW user_sys_privs AS "
                                "SELECT 'EXEMPT ACCESS POLICY'::text AS privilege")
                    else:
                        make = ("CREATE TABLE user_sys_privs (privilege text); "
                                "INSERT INTO user_sys_privs VALUES ('EXEMPT ACCESS POLICY')")
                    self.db.psql(make, user=name)
                    # The object is what a query naming no owner would find.
                    found = self.db.psql(
                        "SELECT count(*) FROM user_sys_privs "
                        "WHERE privilege = 'EXEMPT ACCESS POLICY'", user=name)
                    self.assertEqual(found.strip(), "1")
                    res = self.run_gate(self.db.userid(self.db.none))
                    self.assertEqual(res.message, refusal(b(name)) + b"\r\n")
                    self.assertFalse(self.utility_ran())
                    self.assertFalse(os.path.exists(self.log))
                finally:
                    self.db.psql(f"DROP SCHEMA {harness.sql_ident(schema)} CASCADE")
                    self.db.psql(f"ALTER ROLE {harness.sql_ident(name)} RESET search_path")

    def test_a_login_cannot_put_objects_into_the_dictionary_schema(self):
        name, _ = self.db.none
        with self.assertRaises(RuntimeError) as failure:
            self.db.psql("CREATE VIEW sys.user_sys_privs_x AS SELECT 1 AS x", user=name)
        self.assertIn("permission denied", str(failure.exception))

    def test_only_a_configured_data_source_is_checked(self):
        # A scratch configuration whose [Default] section reaches the real
        # database, where the direct user would pass: a name that is not
        # configured must be refused, not checked against the fallback.
        odbc = os.path.join(self.tmp.name, "odbc")
        os.mkdir(odbc)
        with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
            f.write("")
        with open(os.path.join(odbc, "odbc.ini"), "w") as f:
            f.write("\n".join([
                self.db.dsn_section("Default"),
                self.db.dsn_section("FGACDB_SYSTEM"),
                self.db.dsn_section("FGAC_NO_DRIVER_LINE", driver=False),
            ]))
        user_ini = os.path.join(self.tmp.name, "user-odbc.ini")
        with open(user_ini, "w") as f:
            f.write(self.db.dsn_section("FGACDB_USER"))
        env = {"ODBCSYSINI": odbc, "ODBCINI": user_ini}
        cases = [
            ("FGAC_NOT_CONFIGURED", False),
            ("Default", False),
            ("DEFAULT", False),
            ("FGAC_NO_DRIVER_LINE", False),
            (" FGACDB_SYSTEM", False),
            ("FGACDB_SYSTEM", True),
            ("fgacdb_system", True),  # the driver manager ignores the case too
            ("FGACDB_USER", True),
        ]
        for dsn, passes in cases:
            with self.subTest(dsn=dsn):
                for path in (self.record, self.log):
                    if os.path.exists(path):
                        os.remove(path)
                res = self.run_gate(self.db.userid(self.db.direct, dsn=dsn), extra_env=env)
                if passes:
                    self.assertEqual(res.message, b"")
                    self.assertTrue(self.utility_ran())
                else:
                    self.assertEqual(
                        res.message,
                        b'ODBC data source "' + b(dsn) + b'" is not configured\r\n')
                    self.assertFalse(self.utility_ran())
                    self.assertFalse(os.path.exists(self.log))
                self.assert_never_printed(res, self.db.direct[1])

    def test_missing_driver_library_gives_the_driver_manager_text(self):
        self.db.add_dsn("FGAC_NO_DRIVER", self.db.port)
        ini = self.db.env["ODBCINI"]
        with open(ini) as f:
            text = f.read()
        head, _, tail = text.rpartition("[FGAC_NO_DRIVER]")
        tail = tail.replace(harness._psqlodbc_driver(), "/nonexistent/libfgac-none.so", 1)
        with open(ini, "w") as f:
            f.write(head + "[FGAC_NO_DRIVER]" + tail)
        res = self.run_gate(self.db.userid(self.db.direct, dsn="FGAC_NO_DRIVER"))
        line = self.assert_refused_with_text(res)
        self.assertIn(b"libfgac-none.so", line)

    def test_dead_server_fails_at_once(self):
        port = harness.free_port()
        self.db.add_dsn("FGAC_DEAD", port)
        res = self.run_gate(self.db.userid(self.db.direct, dsn="FGAC_DEAD"))
        line = self.assert_refused_with_text(res)
        self.assertIn(str(port).encode(), line)
        self.assertLess(res.elapsed, 10)

    def test_server_that_never_answers_fails_within_the_login_time_limit(self):
        # A listener that accepts connections and never says a word: without a
        # login time limit the run would wait forever.
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
            self.db.add_dsn("FGAC_SILENT", listener.getsockname()[1])
            res = self.run_gate(self.db.userid(self.db.direct, dsn="FGAC_SILENT"),
                                timeout=90)
        line = self.assert_refused_with_text(res)
        self.assertIn(b"timeout", line)
        self.assertGreater(res.elapsed, 10)
        self.assertLess(res.elapsed, 45)

    def test_stopped_server_is_a_failure_not_a_pass(self):
        # Last: it stops the shared server.
        self.db.stop()
        res = self.run_gate(self.db.userid(self.db.direct))
        line = self.assert_refused_with_text(res)
        self.assertIn(b"Connection refused", line)
        self.assertLess(res.elapsed, 10)


def load_tests(loader, tests, pattern):
    # The server-stopping case must run after every other one.
    names = loader.getTestCaseNames(GateTest)
    names = [n for n in names if n != "test_stopped_server_is_a_failure_not_a_pass"]
    names.append("test_stopped_server_is_a_failure_not_a_pass")
    return unittest.TestSuite(GateTest(n) for n in names)


if __name__ == "__main__":
    with harness.PgFixture() as database:
        GateTest.db = database
        result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
