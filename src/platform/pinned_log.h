#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/log_claim.h"
#include "platform/log_files.h"

// The log's name pinned before the utility starts, so that afterwards only
// the file the utility wrote through that name is ever rewritten.
//
// Pinning holds the directory of the name open, with the links on the way to
// it resolved once, and notes what the last name is: nothing, a regular file
// (its device and file number), or a symbolic link, whose target is pinned the
// same way in turn (a chain of at most as many links as the system follows).
// Everything afterwards works in the held directories and follows no link at
// a name that was not a link at the start.

// What one load attempt (PinnedLog::Prepare) found.
struct LoadOutcome {
  enum class Kind {
    kLoaded,            // `pending` holds the new content
    kNothingToSave,     // the rewrite said so: nothing is to replace the log
    kWrittenMeanwhile,  // the log was written while it was read (as for
                        // PendingLog::Replace): no content is kept, load again
    kNameChanged,       // the name no longer leads to the pinned file
                        // (`change` says how): nothing was read or made
  };
  Kind kind = Kind::kLoaded;
  std::unique_ptr<PendingLog> pending;
  NameChange change = NameChange::kNone;
};

class PinnedLog {
 public:
  // Dropping the pin lets go of the held directories, and of nothing else.
  virtual ~PinnedLog() = default;

  // The path of the file the name leads to: the held directory's path as the
  // system resolves it, then the last name of the link chain.
  virtual const std::string& target() const = 0;

  // Whether a regular file had the name when it was pinned.
  virtual bool existed() const = 0;

  // Where nothing had the name: creates the log empty, exclusively, without
  // following a link, in the held directory, with the mode the utility would
  // give it (0666 less the umask on POSIX; the directory's inherited
  // permissions on Windows). That file is then the pinned one. A Failure's
  // reason is the system's.
  virtual Result<> Create() = 0;

  // Removes the pinned file while it is still at its last name in the held
  // directory (wherever that directory was moved) and empty: the log
  // Create() made, which the utility left unwritten. Best effort: where the
  // look or the removal fails, the file stays, and nothing is said.
  virtual void RemoveIfEmpty() = 0;

  // How the name stands now; when it still leads the same way to the pinned
  // file (kNone), `now` gets that file's identity. Never reads the file,
  // never keeps others from writing it. A call that fails on the way (not a
  // change that it found) is a Failure, its reason the system's.
  virtual Result<NameChange> Check(LogIdentity* now) = 0;

  // One load attempt on the pinned file (LogFiles::Pin tells how); a
  // Failure's reason is the system's. When the name no longer leads to the
  // pinned file, nothing is read (kNameChanged); the PendingLog's Replace()
  // checks that again right before the new content takes the file's place.
  virtual Result<LoadOutcome> Prepare(const LogFiles::Rewrite& rewrite) = 0;

  // Claims the log for this run (log_claim.h), whether or not it exists yet,
  // in the directory this pin holds. Never waits for another run. The claim,
  // or the other run that holds the log; a Failure when that directory
  // admits no claim file, its reason in the system's words (or saying which
  // claim file is in the way, and why). `report` (none: nothing is said)
  // hears of a claim file that could not be removed.
  virtual Result<ClaimOutcome> Claim(ClaimReport report) = 0;

  // After the last attempt: removes the temporary file that the attempts
  // left (a run has one at most), if any. A Failure when its removal failed
  // (the next run sweeps it): the reason is the line for standard error
  // naming the file.
  virtual Result<> RemoveTemporary() = 0;
};

// What pinning a name (LogFiles::Pin) found.
struct PinOutcome {
  enum class Kind {
    kPinned,       // `log` holds the pin: nothing or a regular file is there
    kNotAFile,     // the name leads to a directory, device, pipe, ...: never a log
    kNoDirectory,  // a directory on the way does not exist: nothing is pinned
  };
  Kind kind = Kind::kPinned;
  std::unique_ptr<PinnedLog> log;
  // kNoDirectory: the first directory on the way that does not exist, as the
  // way was walked (a path, as the name gave it).
  std::string missing_directory;
};
