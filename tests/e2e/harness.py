"""What the end-to-end suites share, under the one name they import: each
concept lives in a module of its own in support/ (see there), and is
re-exported here.

  config       the build under test, the environment of a run, skipping
  wine         the Windows build under wine: steady starts, the suite's own
               %TEMP%, Windows paths, cases that cannot run there
  files        the suite's own directories; the program's temporary files
  processes    wrapper and tool commands, runs to the end, /proc, valgrind
  runs         runs in the background: lock holder, Run, HeldRun
  expected     what the program prints: banner, question, lines
  standin      the stand-in utility's logs and record
  database     the throwaway PostgreSQL server behind unixODBC
  cases        DatabaseTestCase, HeldUtilityTestCase
  odbc_driver  the test ODBC driver and its scratch configuration
  save_faults  what the suites of fault injection into the save share

The tests are plain unittest modules; CTest runs each one with
FGAC_E2E_CONFIG pointing at the JSON file the build generated.
"""

import sys
import types

from support import (cases, config, database, expected, files, odbc_driver, processes, runs,
                     save_faults, standin, wine)
from support.cases import DatabaseTestCase, HeldUtilityTestCase
from support.config import (SKIP, is_windows, load_config, skip, skip_test, testdb_program,
                            tool_command, tools_dir, tools_env)
from support.database import (PgFixture, PsqlSession, _pg_bindir, _psqlodbc_driver, free_port,
                              refused_port, sql_ident, sql_literal)
from support.expected import NOT_PRODUCED, PROMPT, banner_and, banner_bytes, stderr_eol
from support.files import (POSIX_TEMP_NAME, WINDOWS_TEMP_NAME, own_directory, temp_files,
                           temp_files_of)
from support.odbc_driver import (TestDriverSetup, read_odbc_record, test_odbc_driver,
                                 test_odbc_driver_needing)
from support.processes import (VALGRIND_STATUS, RunTimedOut, alive, gated_program,
                               processes_marked, run_raw_command_line, run_under, run_wrapper,
                               started_with, utility_child, valgrind_program, valgrind_reason,
                               wrapper_command)
from support.runs import HeldRun, HeldRunsMixin, LockHolder, Run, StreamReader
from support.save_faults import FaultRun, SaveFaultRuns
from support.standin import (SMALL_LOG, SMALL_REWRITTEN, UTILITY_DONE, WARNED_EXPORT_LOG,
                             WARNED_EXPORT_REWRITTEN, export_log, read_record, record_values)
from support.wine import NO_CONSOLE_EVENTS, NO_POSIX_SIGNALS, native_path, windows_user_temp

_MODULES = (cases, config, database, expected, files, odbc_driver, processes, runs,
            save_faults, standin, wine)


class _Harness(types.ModuleType):
    """A suite that sets a name here (harness.run_under = ..., say) sets it
    in the module that holds it, where the runs look it up."""

    def __setattr__(self, name, value):
        for module in _MODULES:
            if name in vars(module):
                setattr(module, name, value)
        super().__setattr__(name, value)


sys.modules[__name__].__class__ = _Harness
