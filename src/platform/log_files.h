#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/name_change.h"

// The utility's log file as the log rewrite reaches it.
//
// The log is reached through its pinned name only (LogFiles::Pin), the path
// exactly as the operator gave it (relative paths refer to the current
// directory; no wildcard matching). A load or save attempt that fails
// returns a Failure whose reason is the system's own short account ("held
// by another process", "No space left on device", ...); the caller treats
// every failure alike, as a file that another process holds. What an
// attempt finds (a changed name, a log written meanwhile) is its value.

// The log's bytes as one load attempt reads them, piece by piece.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // The next piece of the log, valid until the next call; empty once the
  // whole file has been read. A read error, or a file that ends before the
  // size it had when it was opened, ends the pieces too: the source keeps
  // that first failure for the one who made it, who asks for it at the end
  // (as a stream's state).
  virtual std::string_view Next() = 0;
};

// Receives the new content of the log in pieces, in order. A write that
// fails is kept for the one who made the sink, who asks for it at the end;
// the pieces after it are not written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const char* bytes, size_t count) = 0;
};

// What one save attempt (PendingLog::Replace) found.
struct SaveOutcome {
  enum class Kind {
    kReplaced,          // the new content has taken the log's place
    kWrittenMeanwhile,  // the log was written after it was loaded: nothing
                        // was replaced, and this content must not replace it
    kNameChanged,       // the name no longer leads to the pinned file
                        // (`change` says how): nothing was replaced
  };
  Kind kind = Kind::kReplaced;
  NameChange change = NameChange::kNone;
  // kReplaced: the step after the replacement, the log's directory flushed
  // to disk; a failure's reason is the line for standard error.
  Result<> flushed;
};

// The rewritten log in a temporary file next to the log, written and flushed
// to disk, waiting to take the log's place. Dropping it removes the
// temporary file unless it has replaced the log.
class PendingLog {
 public:
  virtual ~PendingLog() = default;
  // One save attempt: replaces the log by the temporary file in one step,
  // only while no other process holds the log (POSIX: an exclusive
  // open-file-description lock on the log; Windows: the log opened without
  // sharing). A symbolic link stays in place and its target is replaced; the
  // log's permission bits are kept. A failure leaves the log as it was and
  // keeps the temporary file for the next attempt. The log must still be
  // exactly as it was loaded (size, modification and change times; on
  // Windows size and last-write time): a log written meanwhile (by a writer
  // that takes no lock or opens no handle while the load holds it, such as
  // a lingering child of the utility) is kWrittenMeanwhile. The name is
  // checked again right before the replacement (kNameChanged).
  virtual Result<SaveOutcome> Replace() = 0;
};

// What tells one state of a file from another without reading it. POSIX:
// device, inode, size, modification and change times (with nanoseconds).
// Windows: volume serial number, file index, size and last-write time (the
// change time stays 0). Equal identities mean the file was neither replaced
// nor written in between, as far as its file system records; identities are
// compared with each other only, never with a clock.
struct LogIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
  int64_t changed_seconds = 0;
  int64_t changed_nanoseconds = 0;

  bool operator==(const LogIdentity&) const = default;
};

struct PinOutcome;  // pinned_log.h

class LogFiles {
 public:
  // Reads the log from `source` and writes the new content to `sink`; false
  // when there is nothing to save.
  using Rewrite = std::function<bool(LogSource& source, ByteSink& sink)>;

  virtual ~LogFiles() = default;

  // Pins the name `path` (pinned_log.h): the one way to reach a log. Opens
  // no file and creates nothing. Loads and saves go through the pin
  // (PinnedLog::Prepare): one load attempt opens the log while other
  // processes may read it but not write it (POSIX: a shared
  // open-file-description lock; Windows: FILE_SHARE_READ), creates a new
  // temporary file in the log's directory and runs `rewrite` from the one to
  // the other. The temporary file is then flushed to disk and returned, or
  // removed when `rewrite` says there is nothing to save (kNothingToSave). It fails
  // when another process writes or holds the log exclusively, when it is not
  // a regular file, when it cannot be read whole, and when the temporary
  // file cannot be created or written; a failure leaves no temporary file
  // behind. A Failure when the name cannot be pinned, its reason in the
  // system's words.
  virtual Result<PinOutcome> Pin(const std::string& path) = 0;
};

// The file system of this computer.
std::unique_ptr<LogFiles> NewLogFiles();
