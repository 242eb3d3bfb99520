#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/posix/registered_file.h"

// The temporary files this program keeps next to a log, in the log's held
// directory: one naming rule (TempNamePrefix of the log's name, then
// kUniqueLength letters and digits), made exclusively without following a
// link, owner-only, and locked (an exclusive open-file-description lock)
// for as long as they exist, which is how the sweep of leftovers tells a
// live run's file from one that a run killed outright left behind.

// Creates, in the directory `dir`, a new file of the rule for the log named
// `base`, locked, and still at its name once locked (another run's sweep may
// catch it in the moment before the lock: a new one is made then). Returns
// the descriptor (closed on exec), its name in `*name`; -1 with errno set
// when none can be made. A file made that cannot be kept (no lock, no
// status) is removed again; where even that fails, `*left` gets its
// descriptor (else -1), so that the caller can still remove or name it.
// Call with interrupt_cleanup::SignalsHeld when the file is to be registered.
int CreateLockedTemp(int dir, const std::string& base, std::string* name, int* left);

// CreateLockedTemp, letting go of a file left.
int CreateLockedTemp(int dir, const std::string& base, std::string* name);

// Removes the temporary files that runs killed outright left for the log
// `base` in the held directory `dir`: regular files, not links, of exactly
// our naming rule, that no live run holds. Whatever cannot be judged safely
// stays; nothing here fails.
void SweepLeftovers(int dir, const std::string& base);

// The temporary file next to the log, registered for removal by an
// interrupt, and removed when dropped unless it has taken the log's place.
class TempFile {
 public:
  // Creates the file for the log named `base` in the held directory `dir`
  // (which must stay open while this lives), whose resolved path is
  // `directory`; a Failure in the system's words when none was made.
  static Result<std::unique_ptr<TempFile>> Create(int dir, const std::string& directory,
                                                  const std::string& base);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Not 0 when the file was made but cannot be used (it could be neither
  // locked nor looked at, nor removed again): the error. Remove() it.
  int unusable() const { return unusable_; }

  // Whether its name still holds this file (false when someone removed or
  // replaced it); a Failure when that cannot be looked at.
  Result<bool> StillAtItsName() const;

  // Whether `name` in the same directory holds this file now.
  bool IsAt(const std::string& name) const;

  // Cuts the file to nothing, to be written again from its start.
  Result<> Empty();

  // Renames the file to `target` in the same directory in one step;
  // afterwards it is the log. A rename that answers an error but was done
  // (`target` holds this file) is a success.
  Result<> RenameTo(const std::string& target);

  // Lets go of the file wherever it is, removing nothing.
  void Forget();

  // Removes the file while its name still holds it, and lets go of it. A
  // removal that fails leaves the file held, to be removed later or let go
  // (Forget).
  Result<> Remove();

 private:
  TempFile(int dir, const std::string& name, const std::string& directory, int fd);

  int dir_;
  std::string name_;
  std::string path_;
  int fd_ = -1;
  RegisteredFile registered_;
  int unusable_ = 0;
};

// The one temporary file of a rewrite of one log, whatever the number of
// attempts: made by the first attempt that needs one, emptied and written
// again by later ones, used up when it replaces the log. So a run never has
// more than one next to the log, also when a removal fails.
class TempSlot {
 public:
  // The kept file, emptied, while its name still holds it; else a new one
  // (after the sweep of leftovers) in the held directory `dir` whose path is
  // `directory`, for the log named `base`. A Failure's reason is the
  // system's.
  Result<TempFile*> Fresh(int dir, const std::string& directory, const std::string& base);

  // The kept file; none before Fresh() and after the replacement.
  TempFile* get() { return temp_.get(); }

  // Renames the kept file over `target` (TempFile::RenameTo); it is then
  // the log and no longer kept.
  Result<> Replace(const std::string& target);

  // Whether `target` holds the kept file already (a rename done earlier that
  // answered an error); it is then the log and no longer kept.
  bool AlreadyAt(const std::string& target);

  // Removes the kept file, if any. A Failure when its removal failed: the
  // reason is the line for standard error naming the file left.
  Result<> RemoveKept();

 private:
  std::unique_ptr<TempFile> temp_;
};
