"""Shared pieces of the end-to-end tests: paths of the build, running the
wrapper (through wine for the Windows build), and a throwaway PostgreSQL
server reached through unixODBC.

The tests are plain unittest modules; CTest runs each one with
FGAC_E2E_CONFIG pointing at the JSON file the build generated.
"""

import contextlib
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIP = 77  # CTest's "skipped" exit code for these tests


def skip(reason):
    """Ends the test program as skipped, saying why."""
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIP)


_config = None


def load_config():
    global _config
    if _config is None:
        path = os.environ.get("FGAC_E2E_CONFIG")
        if not path:
            sys.exit("FGAC_E2E_CONFIG is not set: run the tests through ctest")
        with open(path, encoding="utf-8") as f:
            _config = json.load(f)
    return _config


def is_windows():
    return load_config()["platform"] == "windows"


def tools_dir():
    return load_config()["tools_dir"]


def tools_env(extra=None):
    """The environment for a wrapper run: the test tools (the stand-in
    utilities among them) first on the search path, then `extra`."""
    env = dict(os.environ)
    if is_windows():
        env["WINEPATH"] = tools_dir()
    else:
        env["PATH"] = tools_dir() + os.pathsep + env.get("PATH", "")
    cfg = load_config()
    if cfg.get("sanitized") == "ON":
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = f"suppressions={supp}:print_suppressions=0"
    if extra:
        env.update(extra)
    return env


def skip_test(reason):
    """Skips the running test (or class, from setUpClass), saying why."""
    print(f"SKIPPED: {reason}", flush=True)
    raise unittest.SkipTest(reason)


def native_path(path):
    """`path` (str) as the programs under test see it: unchanged here; under
    wine, on drive Z: (the Linux root) with backslashes."""
    if is_windows():
        return "Z:" + path.replace("/", "\\")
    return path


def read_record(path):
    """The stand-in's record (FGAC_STANDIN_RECORD): a list of (key, bytes)
    in the order written; None when there is none (the stand-in did not
    run)."""
    if not os.path.exists(path):
        return None
    items = []
    with open(path, "rb") as f:
        for line in f.read().decode("ascii").splitlines():
            key, _, value = line.partition(" ")
            items.append((key, bytes.fromhex(value)))
    return items


def record_values(record, key):
    """The values of `key` in a record from read_record(), in order."""
    return [v for k, v in record or () if k == key]


def tool_command(name, *args):
    """The command that runs the test tool `name` (tests/tools; lock_holder,
    wine_launcher, ...) with `args`: the Windows build's .exe runs under
    wine."""
    cfg = load_config()
    if is_windows():
        return [cfg["emulator"], os.path.join(tools_dir(), name + ".exe")] + list(args)
    return [os.path.join(tools_dir(), name)] + list(args)


def testdb_program():
    """The test-only program fgac-expimp-testdb: the wrapper with a data
    access that answers the privilege check from FGAC_TESTDB (grant, none,
    error:TEXT). Never installed or packaged."""
    return load_config()["testdb"]


# The program that wrapper runs start while a database fixture is open: the
# product, except under wine, where no database can answer and the
# fixture's runs go to the test-only program (see PgFixture).
_gated_program = None


def gated_program():
    """The program wrapper runs start just now: the one of the open database
    fixture, else the product."""
    return _gated_program or load_config()["wrapper"]


# A command the wrapper runs under while set (valgrind_program()).
run_under = None


def wrapper_command(args, program=None):
    """The command that runs the wrapper with `args`: `program` when given,
    else gated_program(); under `run_under` when that is set."""
    cfg = load_config()
    cmd = [program or gated_program()] + list(args)
    if cfg["emulator"]:
        cmd = [cfg["emulator"]] + cmd
    if run_under:
        cmd = list(run_under) + cmd
    return cmd


def run_wrapper(args, stdin=b"", env=None, cwd=None, timeout=120, program=None):
    """Runs the built wrapper with `args` (bytes or str each) and returns the
    CompletedProcess with stdout and stderr as bytes. `env` is added to
    tools_env(). Standard input is `stdin` (bytes), or /dev/null when None.
    `program` as for wrapper_command()."""
    kwargs = {}
    if stdin is None:
        kwargs["stdin"] = subprocess.DEVNULL
    else:
        kwargs["input"] = stdin
    return subprocess.run(
        wrapper_command(args, program),
        env=tools_env(env),
        cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=timeout,
        **kwargs,
    )


def run_raw_command_line(tail, program=None, stdin=b"", env=None, cwd=None, timeout=120):
    """Windows only: runs the wrapper (`program` as for wrapper_command())
    from a Windows parent, tests/tools/wine_launcher, with the exact raw
    command line '"<program>"' + `tail` (bytes). From a Linux shell wine
    rebuilds the command line from argv, so only this way reaches the
    program's own splitting with, say, a quoted value ending in a backslash.
    Returns the CompletedProcess as run_wrapper() does."""
    if not is_windows():
        raise RuntimeError("raw command lines exist on Windows only")
    program = native_path(program or gated_program()).encode()
    line = b'"' + program + b'"' + tail
    kwargs = {"stdin": subprocess.DEVNULL} if stdin is None else {"input": stdin}
    return subprocess.run(
        tool_command("wine_launcher", line.hex()),
        env=tools_env(env),
        cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=timeout,
        **kwargs,
    )


# Processes that run beside the wrapper.


class LockHolder:
    """tests/tools/lock_holder holding `path` ("exclusive": the load fails;
    "shared": the load works, the save fails) until release(). Under wine a
    second Windows process: share modes hold between Windows processes only."""

    def __init__(self, mode, path):
        self.proc = subprocess.Popen(
            tool_command("lock_holder", mode, native_path(path)),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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


class StreamReader:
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


def banner_and(*lines):
    """The exact bytes of a run's output: the banner, then each of `lines` as
    one console line (bytes or str)."""
    out = banner_bytes()
    for line in lines:
        if isinstance(line, str):
            line = line.encode("latin-1")
        out += line + b"\r\n"
    return out


def banner_bytes():
    """The banner as the wrapper prints it, read from the program's own
    no-argument run (its first four CR LF-terminated lines)."""
    res = run_wrapper([], stdin=None)
    parts = res.stdout.split(b"\r\n")
    return b"\r\n".join(parts[:4]) + b"\r\n"


# ---------------------------------------------------------------------------
# PostgreSQL


def _pg_bindir():
    base = "/usr/lib/postgresql"
    if not os.path.isdir(base):
        return None
    versions = sorted(
        (d for d in os.listdir(base) if d.isdigit()), key=int, reverse=True
    )
    for v in versions:
        bindir = os.path.join(base, v, "bin")
        if os.path.exists(os.path.join(bindir, "initdb")):
            return bindir
    return None


def _psqlodbc_driver():
    for path in (
        "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
        "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so",
    ):
        if os.path.exists(path):
            return path
    try:
        out = subprocess.run(
            ["dpkg", "-L", "odbc-postgresql"], capture_output=True, text=True
        ).stdout
        for line in out.splitlines():
            if line.endswith("psqlodbcw.so"):
                return line
    except OSError:
        pass
    return None


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def sql_ident(text):
    return '"' + text.replace('"', '""') + '"'


class PgFixture(contextlib.AbstractContextManager):
    """A throwaway PostgreSQL server on a free loopback port, with password
    authentication, a data source for it in temporary unixODBC files, and
    these users (each a (user, password) tuple):

      direct       holds EXEMPT ACCESS POLICY directly
      role_only    holds it only through a role
      none         does not hold it
      tricky       holds it directly; user and password full of ; = " ' and blanks
      tricky_none  does not hold it; its name and password look like properties
                   that would log on as `direct`

    sys.user_sys_privs(privilege) shows the connected user its direct grants
    only; the schema sys belongs to the superuser, and logins may use it but
    create nothing in it.
    Usage:  with PgFixture() as db: run_wrapper([... db.userid(db.direct) ...],
    env=db.env).  When the server cannot be started the test program is
    skipped, unless FGAC_REQUIRE_DB=1 (CI), where it fails.

    Under wine no database can answer (ADO's success path does not run
    there), so the fixture stands in with the test-only program instead:
    while it is open, wrapper runs start fgac-expimp-testdb and db.env holds
    FGAC_TESTDB=grant, so the users who hold the privilege (direct, tricky)
    pass and the run goes on to the real Windows launch and log rewrite.
    A test that asks for a user who must be refused, or for the server
    itself (psql, stop, add_dsn), is skipped there, saying why.
    """

    DSN = "FGACDB"

    def __init__(self):
        self.direct = ("fgac_direct", "direct-pw1")
        self.role_only = ("fgac_role", "role-pw2")
        self.none = ("fgac_none", "none-pw3")
        self.tricky = ('fgac tricky;x=1', 'p;w=d "q\' uote;Provider=x')
        self.tricky_none = (
            "fgac_nogrant;UID=fgac_direct",
            "pw;PWD=direct-pw1;UID=fgac_direct",
        )
        self.dsn = self.DSN
        self.env = {}
        self._standin = False
        self._tmp = None
        self._started = False
        self._old_term = None

    STANDIN_REASON = (
        "under wine the privilege check is answered by fgac-expimp-testdb "
        "(FGAC_TESTDB=grant), which cannot tell users apart or stand in for "
        "a database server; the refusal itself is tested through "
        "FGAC_TESTDB=none in test_testdb"
    )

    # -- public helpers -------------------------------------------------
    def userid(self, user, dsn=None):
        name, password = user
        if self._standin and user not in (self.direct, self.tricky):
            skip_test(f"user {name!r} must be refused: " + self.STANDIN_REASON)
        return f"USERID={name}/{password}@{dsn or self.dsn}"

    def users(self):
        return [self.direct, self.role_only, self.none, self.tricky, self.tricky_none]

    def psql(self, sql, user="postgres", database="postgres"):
        """Runs SQL as `user` (the server's superuser unless given) in
        `database`, over the local socket where every role logs on without a
        password; returns stdout text."""
        self._need_server()
        return self._run(self._psql_args(user, database) + ["-c", sql]).stdout

    def psql_session(self, user="postgres"):
        """A psql process as `user` (see psql()) reading statements from its
        standard input, for a session that lasts (a lock held meanwhile):
        send with PsqlSession.run(), end with close()."""
        self._need_server()
        cmd = self._psql_args(user)
        if self._as_postgres:
            cmd = ["runuser", "-u", "postgres", "--"] + cmd
        return PsqlSession(cmd, cwd=self._tmp)

    def _psql_args(self, user, database="postgres"):
        return [
            os.path.join(self._bindir, "psql"),
            "-X", "-q", "-A", "-t",
            "-v", "ON_ERROR_STOP=1",
            "-h", self._sockdir,
            "-p", str(self.port),
            "-U", user,
            "-d", "dbname='" + database.replace("\\", "\\\\").replace("'", "\\'") + "'",
        ]

    def stop(self):
        """Stops the server (the data source then names a dead server)."""
        self._need_server()
        if self._started:
            self._run(
                [os.path.join(self._bindir, "pg_ctl"), "-D", self._datadir,
                 "-m", "fast", "-w", "stop"],
                check=False,
            )
            self._started = False

    # -- context manager ------------------------------------------------
    def __enter__(self):
        try:
            self._start()
        except Exception as e:  # noqa: BLE001 - reported, then skip or fail
            self.__exit__(None, None, None)
            reason = f"cannot start the test database: {e}"
            if os.environ.get("FGAC_REQUIRE_DB") == "1":
                print(reason, flush=True)
                sys.exit(1)
            skip(reason)
        return self

    def __exit__(self, *exc):
        global _gated_program
        if self._standin:
            self._standin = False
            _gated_program = None
            return False
        try:
            if self._started:
                self._run(
                    [os.path.join(self._bindir, "pg_ctl"), "-D", self._datadir,
                     "-m", "immediate", "-w", "stop"],
                    check=False,
                )
                self._started = False
        finally:
            if self._old_term is not None:
                signal.signal(signal.SIGTERM, self._old_term)
                self._old_term = None
            if self._tmp:
                shutil.rmtree(self._tmp, ignore_errors=True)
                self._tmp = None
        return False

    # -- internals -------------------------------------------------------
    def _run(self, cmd, check=True, input_text=None):
        if self._as_postgres:
            cmd = ["runuser", "-u", "postgres", "--"] + cmd
        res = subprocess.run(
            cmd, capture_output=True, text=True, input=input_text, cwd=self._tmp
        )
        if check and res.returncode != 0:
            raise RuntimeError(
                f"{' '.join(cmd[:4])}... failed: {res.stdout.strip()} {res.stderr.strip()}"
            )
        return res

    def _need_server(self):
        if self._standin:
            skip_test("no database server: " + self.STANDIN_REASON)

    def _start_standin(self):
        global _gated_program
        self._standin = True
        self.env = {"FGAC_TESTDB": "grant"}
        _gated_program = testdb_program()
        print("wrapper runs go to fgac-expimp-testdb with FGAC_TESTDB=grant: "
              "no database can answer the privilege check under wine", flush=True)

    def _start(self):
        if is_windows():
            self._start_standin()
            return
        self._bindir = _pg_bindir()
        if not self._bindir:
            raise RuntimeError("PostgreSQL server binaries not found (package postgresql)")
        if not _psqlodbc_driver():
            raise RuntimeError("psqlODBC driver not found (package odbc-postgresql)")
        self._as_postgres = os.geteuid() == 0
        # The server refuses to run as root: run it as the postgres user, in a
        # directory that user owns.
        self._tmp = tempfile.mkdtemp(prefix="fgac-pg-")
        os.chmod(self._tmp, 0o755)
        self._datadir = os.path.join(self._tmp, "data")
        self._sockdir = os.path.join(self._tmp, "sock")
        os.mkdir(self._sockdir)
        if self._as_postgres:
            pw = pwd.getpwnam("postgres")
            os.chown(self._tmp, pw.pw_uid, pw.pw_gid)
            os.chown(self._sockdir, pw.pw_uid, pw.pw_gid)
        # Ctest ends a test that runs too long with SIGTERM: still stop the server.
        self._old_term = signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        self._run(
            [os.path.join(self._bindir, "initdb"), "-D", self._datadir, "-U", "postgres",
             "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
             "--no-sync"]
        )
        self.port = free_port()
        opts = (
            f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self._sockdir} "
            "-c fsync=off -c full_page_writes=off -c synchronous_commit=off"
        )
        self._run(
            [os.path.join(self._bindir, "pg_ctl"), "-D", self._datadir, "-o", opts,
             "-l", os.path.join(self._tmp, "server.log"), "-w", "-t", "30", "start"]
        )
        self._started = True
        self._create_objects()
        self._write_odbc_files()

    def _create_objects(self):
        grant_role = "fgac_exempt_role"
        statements = [
            # The dictionary's owner: logins may read through the schema but
            # cannot put objects of their own into it.
            "CREATE SCHEMA sys AUTHORIZATION postgres",
            "REVOKE ALL ON SCHEMA sys FROM PUBLIC",
            "GRANT USAGE ON SCHEMA sys TO PUBLIC",
            "CREATE TABLE sys.sys_privs (grantee name NOT NULL, privilege text NOT NULL)",
            "CREATE VIEW sys.user_sys_privs AS "
            "SELECT privilege FROM sys.sys_privs WHERE grantee = current_user",
            "REVOKE ALL ON sys.sys_privs FROM PUBLIC",
            "GRANT SELECT ON sys.user_sys_privs TO PUBLIC",
            f"CREATE ROLE {grant_role}",
            f"INSERT INTO sys.sys_privs VALUES ({sql_literal(grant_role)}, "
            "'EXEMPT ACCESS POLICY')",
            # Other privileges, so that the count depends on the parameter.
            "INSERT INTO sys.sys_privs VALUES ('fgac_none', 'CREATE SESSION')",
            "INSERT INTO sys.sys_privs VALUES ('fgac_none', 'EXEMPT ACCESS POLICIES')",
        ]
        for name, password in self.users():
            statements.append(
                f"CREATE USER {sql_ident(name)} PASSWORD {sql_literal(password)}"
            )
        for name, _ in (self.direct, self.tricky):
            statements.append(
                f"INSERT INTO sys.sys_privs VALUES ({sql_literal(name)}, "
                "'EXEMPT ACCESS POLICY')"
            )
        statements.append(f"GRANT {grant_role} TO {sql_ident(self.role_only[0])}")
        self.psql("; ".join(statements))

    def _write_odbc_files(self):
        odbcdir = os.path.join(self._tmp, "odbc")
        os.mkdir(odbcdir)
        with open(os.path.join(odbcdir, "odbcinst.ini"), "w") as f:
            f.write("")
        with open(os.path.join(odbcdir, "odbc.ini"), "w") as f:
            f.write(self.dsn_section(self.DSN))
        self.odbc_dir = odbcdir
        self.env = {
            "ODBCSYSINI": odbcdir,
            "ODBCINI": os.path.join(odbcdir, "odbc.ini"),
        }

    def dsn_section(self, name, port=None, driver=True):
        """The odbc.ini section of a data source `name` for this server, or
        for 127.0.0.1:`port`; without a Driver line when `driver` is false."""
        lines = [f"[{name}]"]
        if driver:
            lines.append(f"Driver={_psqlodbc_driver()}")
        lines += ["Servername=127.0.0.1", f"Port={port or self.port}",
                  "Database=postgres", "SSLMode=disable"]
        return "\n".join(lines) + "\n"

    DRIVER_NAME = "PostgreSQL Unicode"

    def driver_env(self, drivers=None, data_sources=""):
        """The ODBC set-up of a machine where drivers are registered once and
        no data source is configured per database: a scratch odbcinst.ini
        listing `drivers` ((name, library) pairs) and an odbc.ini holding
        only `data_sources`. libpq's PGHOST and PGPORT lead psqlODBC to this
        server. When `drivers` is not given, psqlODBC is registered as
        DRIVER_NAME and FGAC_EXPIMP_ODBC_DRIVER names it (without the
        variable only Oracle's driver is taken)."""
        self._need_server()
        odbcdir = tempfile.mkdtemp(prefix="odbc-", dir=self._tmp)
        env = {}
        if drivers is None:
            drivers = [(self.DRIVER_NAME, _psqlodbc_driver())]
            env["FGAC_EXPIMP_ODBC_DRIVER"] = self.DRIVER_NAME
        with open(os.path.join(odbcdir, "odbcinst.ini"), "w") as f:
            for name, library in drivers:
                f.write(f"[{name}]\nDriver={library}\n\n")
        odbc_ini = os.path.join(odbcdir, "odbc.ini")
        with open(odbc_ini, "w") as f:
            f.write(data_sources)
        env.update({
            "ODBCSYSINI": odbcdir,
            "ODBCINI": odbc_ini,
            "PGHOST": "127.0.0.1",
            "PGPORT": str(self.port),
        })
        return env

    def add_dsn(self, name, port):
        """Adds a data source `name` pointing at 127.0.0.1:`port` (for a dead
        server, say)."""
        with open(self.env["ODBCINI"], "a") as f:
            f.write("\n" + self.dsn_section(name, port))


class PsqlSession:
    """A psql process that runs statements one batch at a time in one
    session (PgFixture.psql_session)."""

    _DONE = "-- fgac batch done --"

    def __init__(self, cmd, cwd):
        self.proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)

    def run(self, sql):
        """Runs `sql` and returns what it printed, once it has run."""
        self.proc.stdin.write(sql + "\n\\echo '" + self._DONE + "'\n")
        self.proc.stdin.flush()
        out = []
        for line in self.proc.stdout:
            if line.rstrip("\n") == self._DONE:
                return "".join(out)
            out.append(line)
        raise AssertionError(f"psql ended: {''.join(out)}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        self.proc.stdout.close()


class DatabaseTestCase(unittest.TestCase):
    """A test class whose runs pass the privilege check: one PgFixture (or,
    under wine, its stand-in) for the whole class as cls.db, and the banner
    as cls.banner."""

    @classmethod
    def setUpClass(cls):
        cls.db = PgFixture().__enter__()
        cls.banner = banner_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.db.__exit__(None, None, None)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


def stderr_eol():
    """The end of a line the program writes on standard error: CR LF from
    the Windows program."""
    return b"\r\n" if is_windows() else b"\n"


class HeldUtilityTestCase(DatabaseTestCase):
    """Runs whose utility (the stand-in) writes its log and then may wait for
    a file the test creates (FGAC_STANDIN_WAIT_FOR). Each test gets a fresh
    directory self.dir (mode 0755: another user may pass through) holding
    self.work (templates, records, releases) and self.logs, and the stand-in's
    log in self.template (the class's UTILITY_LOG). Runs started are put in
    self.procs and their release files in self.releases: whatever a test
    leaves running is killed, and every waiting utility let go, at its end."""

    DIR_PREFIX = "fgac-held-"
    UTILITY_LOG = b""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.DIR_PREFIX)
        os.chmod(self.dir, 0o755)
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        self.template = os.path.join(self.work, "template")
        with open(self.template, "wb") as f:
            f.write(self.UTILITY_LOG)
        self.procs = []
        self.releases = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        for release in self.releases:  # lets any utility still waiting end
            with open(release, "wb"):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_run_until(self, args, env, ready, failure, cwd=None):
        """Starts the wrapper with `args` and the environment `env` (the
        test tools first on the search path), keeps it in self.procs, and
        returns it once `ready()` holds; fails at once with `failure` and
        the run's output should the run end first (or after 120 s)."""
        proc = subprocess.Popen(
            wrapper_command(args), env=tools_env(env), cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        deadline = time.monotonic() + 120
        while not ready():
            if proc.poll() is not None or time.monotonic() > deadline:
                out, err = proc.communicate()
                self.fail(f"{failure}: {out!r} {err!r}")
            time.sleep(0.01)
        return proc


def utility_child(pid, timeout=60):
    """The process id of the utility (the stand-in "exp") that the wrapper
    `pid` has started, once it has (Linux: read from /proc)."""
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


# ---------------------------------------------------------------------------
# The test ODBC driver (tests/tools/odbc_driver) and valgrind


def test_odbc_driver():
    """The test ODBC driver's library, named like Oracle's (libsqora.so.99.1)."""
    return os.path.join(tools_dir(), "odbc_driver", "libsqora.so.99.1")


def read_odbc_record(path):
    """What the test ODBC driver recorded (FGAC_ODBC_RECORD): a list of
    (function, handle, detail) in call order; [] when nothing was."""
    if not os.path.exists(path):
        return []
    calls = []
    with open(path, "rb") as f:
        for line in f.read().decode("ascii").splitlines():
            parts = line.split(" ", 2)
            function, handle = parts[0], parts[1]
            detail = parts[2] if len(parts) > 2 else ""
            if handle == "FREED":
                handle, _, detail = detail.partition(" ")
                handle = "FREED " + handle
            calls.append((function, handle, detail))
    return calls


class TestDriverSetup:
    """A scratch unixODBC configuration in `directory` that registers the
    test ODBC driver as DRIVER_NAME (libraries as given to register()), with
    an odbc.ini of its own, and a scenario and a record file for the driver.
    env() is what a wrapper run needs."""

    DRIVER_NAME = "Oracle in TestClient"

    def __init__(self, directory):
        self.dir = directory
        self.scenario = os.path.join(directory, "scenario")
        self.record = os.path.join(directory, "odbc-record")
        self.register([("Driver", test_odbc_driver())])
        self.data_sources("")

    def register(self, attributes, name=None):
        """Registers the driver with `attributes` ((key, value) pairs)."""
        with open(os.path.join(self.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[{name or self.DRIVER_NAME}]\n")
            for key, value in attributes:
                f.write(f"{key}={value}\n")

    def data_sources(self, text):
        with open(os.path.join(self.dir, "odbc.ini"), "w") as f:
            f.write(text)

    def add_data_source(self, name):
        self.data_sources(f"[{name}]\nDriver={self.DRIVER_NAME}\nServerName=unused\n")

    def answer(self, *lines):
        """The scenario: the driver's instructions, one a line."""
        with open(self.scenario, "w") as f:
            f.write("".join(line + "\n" for line in lines))

    def calls(self):
        return read_odbc_record(self.record)

    def forget(self):
        if os.path.exists(self.record):
            os.remove(self.record)

    def env(self):
        return {
            "ODBCSYSINI": self.dir,
            "ODBCINI": os.path.join(self.dir, "odbc.ini"),
            "FGAC_ODBC_SCENARIO": self.scenario,
            "FGAC_ODBC_RECORD": self.record,
        }


def valgrind_reason():
    """Why the product cannot run under valgrind in this build, or None: the
    stage belongs to the plain native build (ASan and wine builds have their
    own checks)."""
    cfg = load_config()
    if is_windows():
        return "the Windows build runs under wine"
    if cfg.get("sanitized") == "ON":
        return "the sanitized build checks memory with ASan"
    return None


# memcheck: any invalid access, use of an uninitialised value or definite
# leak ends the run with this status.
VALGRIND_STATUS = 99


def valgrind_program():
    """The valgrind command prefix for the product; the check's own children
    (the utility) run without it."""
    path = shutil.which("valgrind")
    if path is None:
        raise AssertionError("valgrind is not installed (scripts/install-deps installs it)")
    return [path, "-q", f"--error-exitcode={VALGRIND_STATUS}", "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
            "--trace-children=no"]
