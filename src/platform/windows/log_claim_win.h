#pragma once

#include "base/result.h"
#include "platform/log_claim.h"
#include "platform/windows/name_pin.h"

// Claims the log that `pin` reached (PinnedLog::Claim), with a claim file
// beside the file its name leads to, in the directory the pin holds. The
// system removes the claim file when its last handle closes: nothing is
// left to report.
Result<ClaimOutcome> ClaimBeside(const NamePin& pin);
