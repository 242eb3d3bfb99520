#pragma once

#include <memory>

#include "platform/database.h"

// The data access of the test-only program: no database at all. It answers
// the privilege check from the environment variable FGAC_TESTDB, read when a
// connection opens:
//
//   grant        the count is 1 (the check passes)
//   none         the count is 0 (the check refuses)
//   hang         opening never returns (a driver ignoring its time limits)
//   error:TEXT   opening fails with TEXT (TEXT not empty)
//
// Unset, or anything else, and opening fails with a text saying that the
// variable is missing. Only the program fgac-expimp-testdb uses it; it is
// never installed or packaged.
std::unique_ptr<Database> NewTestDatabase();
