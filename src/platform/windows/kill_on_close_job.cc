#include "platform/windows/kill_on_close_job.h"

#include "platform/process.h"

KillOnCloseJob::~KillOnCloseJob() {
  if (job_ != nullptr) CloseHandle(job_);
}

bool KillOnCloseJob::Make(std::string* reason) {
  // No security attributes: the handle is not inherited by anyone.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    *reason = SystemErrorText(GetLastError());
    CloseHandle(job);
    return false;
  }
  job_ = job;
  return true;
}

bool KillOnCloseJob::Assign(HANDLE process, std::string* reason) {
  if (AssignProcessToJobObject(job_, process)) return true;
  *reason = SystemErrorText(GetLastError());
  return false;
}

// A stop never reaches this program as a signal on Windows: ending it ends it
// outright (and this job ends the utility), so the launcher reports no
// stop. Should one be reported all the same, the program ends as after an
// unexpected failure.
void EndAsStopped(int) { ExitProcess(1); }
