#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/native_handle.h"

// One run per log. A run claims its log before its utility starts, and the
// claim holds until both this program and its utility have ended, so that two
// runs naming the same log never let both utilities write it and one rewrite
// the other's.
//
// The claim is a hidden file ".NAME.fgac-expimp-claim" in the directory that
// the log's pin holds (PinnedLog::Claim), NAME being the last name the pin
// reached: it is made, judged, locked, swapped and removed there, never by
// a path looked up again. So the same log reached through a link or a
// relative path is claimed under the same name, and a log that does not
// exist yet is claimed where it will be made.
//
// POSIX: the claim file is held by an open-file-description write lock on a
// descriptor that the utility inherits, so the system drops it only once
// this program and the utility have both ended (kill -9 of this program
// included). The file holds the process ids of the holders (this program,
// then the utility), for the message of a run that finds it held. It is
// removed while the lock is still held, when the run ends or by an
// interrupt, through the held directory and only while the name still holds
// this run's file. A claim file nobody holds is a leftover of a run killed
// outright; the next run takes it over. The claim file is owner-only
// (0600); one this program would not have made (another owner, other mode
// bits, not a regular file) is not honoured, whoever holds it: it is
// replaced where the directory allows; where the file system cannot swap
// two names in one step, this user's own file is set to 0600 and judged by
// its lock; otherwise the claim fails naming its owner. A claim file with
// more than one name (a hard link) is never written: its lock is judged
// first, so a live holder keeps the log claimed; otherwise it is replaced
// like one this program did not make (only the name goes, never the file
// another name leads to). Whatever a call answers, a run that does not get
// the claim leaves no file of its making behind, and a claim file that
// cannot be removed is named on standard error.
//
// Windows: the claim file is open without write or delete sharing and
// marked for deletion on close, through a handle that the utility inherits,
// so the system removes it when both have ended in any way; it holds the
// holders' process ids likewise. A link at the claim file's name is never
// written, emptied or removed through: the link itself goes, and the claim
// is made anew; where the system follows the link whatever the open asks,
// the claim fails naming the file it leads to.

// A held claim; dropping it lets go (and removes the claim file).
class LogClaim {
 public:
  virtual ~LogClaim() = default;
  // What the utility inherits to hold the claim with this program (POSIX: a
  // descriptor closed on exec in this program).
  virtual NativeHandle inherited() const = 0;
  // Notes `pid`, the utility's process, as a holder, for a run that finds
  // the claim held once this program has gone. Best effort.
  virtual void AddHolder(unsigned long pid) = 0;
};

// What a claim found (PinnedLog::Claim): the log claimed for this run, or
// held by another run. (A claim that could not be made at all is a Failure
// of its Result.)
struct ClaimOutcome {
  enum class Kind {
    kClaimed,  // `claim` holds the log for this run
    kHeld,     // another run holds it; `holder` names it when the system can
  };
  Kind kind = Kind::kHeld;
  std::unique_ptr<LogClaim> claim;
  unsigned long holder = 0;  // a live holder's process id; 0 when unknown
};

// Where a claim names what it could not clean up: one line for standard
// error (the program's prefix not included).
using ClaimReport = std::function<void(const std::string& line)>;
