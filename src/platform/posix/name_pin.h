#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/pinned_log.h"

// The way from a log's name to its file, walked once, one name at a time,
// by this program: every directory on the way is opened relative to the one
// before it without following a link, and every symbolic link met, in the
// directory part or at the last name, is read and followed here, at most
// kMaxLinks in all. The directory that holds the last name is kept open (an
// O_PATH descriptor) and everything afterwards works relative to it.
//
// A link is followed only under the system's protected_symlinks rule,
// applied here whether or not the machine enables it: in a sticky directory
// that others may write, only a link owned by this user or by the
// directory's owner is followed. A link at the last name that leads to
// nothing is refused too: the log is never made where a link points.
class NamePin {
 public:
  // How many symbolic links are followed in one walk, as the system does.
  static constexpr int kMaxLinks = 40;

  // A symbolic link followed on the way: its directory and name, and its
  // text when it was followed.
  struct Hop {
    dev_t dir_device = 0;
    ino_t dir_inode = 0;
    std::string name;
    std::string text;
    bool operator==(const Hop&) const = default;
  };

  NamePin() = default;
  NamePin(const NamePin&) = delete;
  NamePin& operator=(const NamePin&) = delete;
  ~NamePin();

  // Pins `path` (relative to the current directory): what was found (its
  // `log` left for the caller to set). kNotAFile: the way ends at a
  // directory, device, pipe or socket (or the name is ".", ".." or ends in
  // "/"); kNoDirectory: a directory on the way does not exist. Nothing is
  // pinned then. A Failure's reason is the system's text for the error that
  // stopped it, or says why in words where that would not (a link refused by
  // the rule above, a link to nothing, /proc not mounted).
  Result<PinOutcome> Pin(const std::string& path);

  // How the name stands now, walked again from where it was walked first.
  // When it still leads the same way to the pinned file (the last name
  // holds a regular file with the pinned device and file number, not a
  // link), `now` gets that file's status. Only what the walk found tells a
  // change: a call on the way that fails for another reason (EIO, EMFILE,
  // EACCES, ...) is a Failure in the system's words, since the way may be
  // unchanged.
  Result<NameChange> Check(struct stat* now) const;

  // After the last name got a regular file (Create): pins that one.
  void SetFile(const struct stat& st);

  // The held directory of the last name, and that name.
  int dir() const { return dir_; }
  const std::string& name() const { return name_; }
  // The held directory's path as the system resolves it, and the file's.
  const std::string& dir_path() const { return dir_path_; }
  const std::string& target() const { return target_; }
  bool existed() const { return existed_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  std::string path_;
  int start_ = -1;  // the current directory when pinned (O_PATH)
  int dir_ = -1;
  dev_t dir_device_ = 0;
  ino_t dir_inode_ = 0;
  std::string name_;
  std::vector<Hop> hops_;
  std::string dir_path_;
  std::string target_;
  bool existed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};
