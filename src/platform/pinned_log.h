#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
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

// How the name stands now, compared with when it was pinned.
enum class NameChange {
  kNone,            // the same way to the same file
  kLeadsElsewhere,  // a link on the way was added, changed or removed, or a
                    // directory on the way now resolves to another one
  kReplaced,        // another file has the name where the pinned file was
  kGone,            // nothing has the name any more
};

// A load or save through a pinned log found that the name no longer leads to
// the pinned file. Not a held file: trying again cannot help.
class NameChanged : public std::runtime_error {
 public:
  explicit NameChanged(NameChange change)
      : std::runtime_error("the log's name has changed"), change_(change) {}
  NameChange change() const { return change_; }

 private:
  NameChange change_;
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
  // permissions on Windows). That file is then the pinned one. Throws
  // PlatformError.
  virtual void Create() = 0;

  // Removes the pinned file while it is still at its last name in the held
  // directory (wherever that directory was moved) and empty: the log
  // Create() made, which the utility left unwritten.
  virtual void RemoveIfEmpty() = 0;

  // How the name stands now; when it still leads the same way to the pinned
  // file, `now` gets that file's identity. Never reads the file, never keeps
  // others from writing it. A call that fails on the way (not a change that
  // it found) throws PlatformError.
  virtual NameChange Check(LogIdentity* now) = 0;

  // One load attempt on the pinned file (LogFiles::Pin tells how). Throws
  // NameChanged when the name no longer leads to the pinned file; the
  // PendingLog's Replace() checks that again right before the new content
  // takes the file's place, and throws NameChanged instead of replacing
  // anything when it does not.
  virtual std::unique_ptr<PendingLog> Prepare(const LogFiles::Rewrite& rewrite) = 0;

  // Claims the log for this run (log_claim.h), whether or not it exists yet,
  // in the directory this pin holds. Never waits for another run. The claim,
  // or the other run that holds the log; a Failure when that directory
  // admits no claim file, its reason in the system's words (or saying which
  // claim file is in the way, and why). `report` (none: nothing is said)
  // hears of a claim file that could not be removed.
  virtual Result<ClaimOutcome> Claim(ClaimReport report) = 0;

  // After the last attempt: removes the temporary file that the attempts
  // left (a run has one at most), if any. Empty, or the line for standard
  // error naming the file when its removal failed (the next run sweeps it).
  virtual std::string RemoveTemporary() = 0;
};

struct PinAttempt {
  enum class Kind {
    kPinned,    // `log` holds the pin: nothing or a regular file is there
    kNotAFile,  // the name leads to a directory, device, pipe, ...: never a log
    kFailed,    // the name cannot be pinned; `reason` in the system's words
  };
  Kind kind = Kind::kFailed;
  std::unique_ptr<PinnedLog> log;
  std::string reason;
  // kFailed because a directory on the way does not exist: the first one
  // that does not, as the way was walked (a path, as the name gave it).
  std::string missing_directory;
};
