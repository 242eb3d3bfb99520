#pragma once

#include "platform/process.h"

// The utility's verdict on its own run. Where its exit status is one
// (ToolOutcome::status_is_verdict), a status other than 0 says that the
// utility terminated unsuccessfully, and its log is then left exactly as it
// wrote it: no success line can follow a failed run, even when the failure
// kept its messages out of the log (a full disk, a log only touched). Where
// the status is none, the log alone decides.
inline bool UtilityReportedFailure(const ToolOutcome& ended) {
  return ended.kind == ToolOutcome::Kind::kEnded && ended.status_is_verdict &&
         ended.exit_status != 0;
}
