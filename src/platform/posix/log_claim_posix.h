#pragma once

#include "base/result.h"
#include "platform/log_claim.h"
#include "platform/posix/name_pin.h"

// Claims the log that `pin` reached (PinnedLog::Claim), with a claim file
// beside its last name in the directory the pin holds; the claim keeps a
// copy of that directory for as long as it is held.
Result<ClaimOutcome> ClaimBeside(const NamePin& pin, ClaimReport report);
