#pragma once

#include <windows.h>

#include "base/result.h"

// A job object that ends every process in it when its last handle closes
// (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE). Only this program holds the handle
// (it is not inheritable), and the system closes it when this program ends
// in any way (TerminateProcess, taskkill /F, a task stopped by the
// scheduler, a crash): so a utility in it never outlives this program.
class KillOnCloseJob {
 public:
  KillOnCloseJob() = default;
  KillOnCloseJob(const KillOnCloseJob&) = delete;
  KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;
  // Closes the handle: whatever still runs in the job ends.
  ~KillOnCloseJob();

  // Makes the job; a Failure with the system's reason when it cannot be
  // made.
  Result<> Make();

  // Puts `process` (made suspended, so that it has run nothing yet) into
  // the job; a Failure with the system's reason when the system refuses (a
  // system older than Windows 8 where this program already runs in a job:
  // no nested jobs).
  Result<> Assign(HANDLE process);

 private:
  HANDLE job_ = nullptr;
};
