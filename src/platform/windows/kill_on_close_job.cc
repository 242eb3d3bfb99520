#include "platform/windows/kill_on_close_job.h"

#include "platform/process.h"

KillOnCloseJob::~KillOnCloseJob() {
  if (job_ != nullptr) CloseHandle(job_);
}

Result<> KillOnCloseJob::Make() {
  // No security attributes: the handle is not inherited by anyone.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return Fail(SystemErrorText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    Failure failure = Fail(SystemErrorText(GetLastError()));
    CloseHandle(job);
    return failure;
  }
  job_ = job;
  return {};
}

Result<> KillOnCloseJob::Assign(HANDLE process) {
  if (AssignProcessToJobObject(job_, process)) return {};
  return Fail(SystemErrorText(GetLastError()));
}

// A stop never reaches this program as a signal on Windows: ending it ends it
// outright (and this job ends the utility), so the launcher reports no
// stop. Should one be reported all the same, the program ends as after an
// unexpected failure.
void EndAsStopped(int) { ExitProcess(1); }
