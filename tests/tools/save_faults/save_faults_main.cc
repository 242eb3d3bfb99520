// Entry point of fgac-expimp-faults, a test-only program for Windows: the
// whole of fgac-expimp with the data access of testdb/test_database.h, and
// the file calls of the log's save made to fail as FGAC_FAULT says
// (fault_injector.h). Never installed or packaged.

#include "driver/program.h"
#include "fault_injector.h"
#include "test_database.h"

int main(int argc, char** argv) {
  InstallFaultInjector();
  return RunProgram(argc, argv, NewTestDatabase);
}
