#pragma once

#include <string>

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
// when none can be made. Call with interrupt_cleanup::SignalsHeld when the
// file is to be registered.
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
  // `directory`. Throws PlatformError.
  TempFile(int dir, const std::string& directory, const std::string& base);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Renames the file to `target` in the same directory in one step;
  // afterwards it is the log. `target_path` names it in a failure.
  void RenameTo(const std::string& target, const std::string& target_path);

 private:
  int dir_;
  std::string name_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};
