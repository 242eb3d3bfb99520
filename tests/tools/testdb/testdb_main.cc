// Entry point of fgac-expimp-testdb, a test-only program: the whole of
// fgac-expimp (console, command line, launch, log rewrite) with the data
// access of test_database.h in place of the real one, so that the
// end-to-end suites can reach the launch and the log rewrite where no
// database can answer (Windows under wine). Never installed or packaged.

#include "driver/program.h"
#include "test_database.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, NewTestDatabase); }
