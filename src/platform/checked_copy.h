#pragma once

#include <memory>
#include <string>

#include "base/result.h"

// A copy of bytes that were read and checked, which the utility reads in
// place of the file they came from: whoever may write that file or its
// directory can change it after the check, but not the copy.

class CheckedCopy {
 public:
  virtual ~CheckedCopy() = default;

  // The path by which the utility reads the copy, from its first byte.
  virtual const std::string& path() const = 0;

  // POSIX: the descriptor the utility must inherit for `path` to work (it is
  // closed on exec in every other program this one starts). Windows: -1.
  virtual int inherited_fd() const = 0;
};

// Makes the copies. Dropping a copy removes it; the utility must have ended
// by then.
//
// POSIX (Linux): an anonymous memory file, sealed against every change, with
// no name on disk; `path` is /dev/fd/N, which opens it afresh at its start.
// Windows: a new file in the user's temporary directory, readable only by
// the user, named with a marker nobody writes by accident; this program keeps
// it open without delete sharing until it removes it, and removes it too when
// a console control event ends the program.
class CheckedCopies {
 public:
  virtual ~CheckedCopies() = default;

  // A copy holding exactly `bytes`, or a Failure whose reason is the
  // system's, trimmed (TrimErrorText); nothing is left behind then.
  virtual Result<std::unique_ptr<CheckedCopy>> Make(const std::string& bytes) = 0;

  // Removes the copies that runs killed outright left behind (Windows: files
  // of exactly our naming pattern that no live run holds). Nothing to do on
  // POSIX, where no copy reaches the disk. Never fails.
  virtual void RemoveLeftovers() = 0;
};

std::unique_ptr<CheckedCopies> NewCheckedCopies();
