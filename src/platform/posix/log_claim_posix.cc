// Claims on POSIX systems: a claim file in the log's held directory, held by
// an open-file-description write lock on a descriptor that the utility
// inherits. Every call here works relative to that directory (the *at
// calls): the log's path is never looked up again.
//
// Whoever removes a claim file holds its lock while doing so, and only while
// the name still holds that file (device and inode); whoever takes a lock
// checks afterwards that the name still leads to the file it locked (else it
// lets go and starts again): so a claim file is never removed under a live
// holder, and a leftover of a killed run is simply taken over.
//
// A claim file is made owner-only (0600, whatever the umask), so nobody but
// its user can lock it. Only such a file with one name is honoured: one this
// program would not have made (another owner than the effective user, other
// mode bits, not a regular file) may be held by anyone who could open it, so
// it is replaced without looking at its locks; one with a second name (a hard
// link) is judged by its lock without being written, and replaced when
// nobody holds it. A file of our own, made and locked under a temporary name
// of the log's rule (temp_file.h), is swapped with it in one step
// (renameat2 RENAME_EXCHANGE): the name never stands empty, so no other run
// can create a claim there meanwhile. What came out is judged again: a file
// that may be a live claim (another run's, made a moment earlier) is swapped
// back, anything else is removed (a link itself, never where it leads).
//
// Replacements take turns: each one holds an exclusive flock on the held
// directory from its last look at the name until what came out is put back
// or removed. A swap takes out whatever the name holds at that moment, so two
// replacements at once could each take out the other's file and put back the
// wrong one, leaving a run that checked its claim holding a file under a
// temporary name while another run claims the name; one at a time, each
// swap back restores exactly what its own swap took out. Nobody else moves
// a claim file from its name, so a run that found the name leading to its
// locked file after the lock and after any swap holds the claim.
//
// Where the file system cannot swap two names in one step, this user's own
// file with other mode bits (and one name) is set to 0600 and then judged by
// its lock like any other; another owner's file refuses the run, naming the
// owner.

#include "platform/posix/log_claim_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/holder_list.h"
#include "base/result.h"
#include "base/temp_name.h"
#include "base/text_format.h"
#include "platform/log_claim.h"
#include "platform/platform_texts.h"
#include "platform/posix/fd.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/posix/name_pin.h"
#include "platform/posix/posix_texts.h"
#include "platform/posix/registered_file.h"
#include "platform/posix/temp_file.h"
#include "platform/posix/user_name.h"
#include "platform/posix/write_fully.h"

namespace {

// How often a claim is tried again when its file changes hands meanwhile, or
// a call fails on the way.
constexpr int kClaimAttempts = 8;

// How often a removal is tried before it is reported.
constexpr int kRemoveAttempts = 3;

// How long a replacement waits for its turn: pauses of kTurnPauseNs, at most
// kTurnAttempts of them (about a second; a turn takes a few calls).
constexpr int kTurnAttempts = 200;
constexpr long kTurnPauseNs = 5'000'000;

// The mode of every claim file, and the only one honoured.
constexpr mode_t kClaimMode = 0600;

bool IsNoSwapError(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Appends "PID\n" to the claim file `fd`. When the line cannot be written
// whole, the file is cut back to what it held, so that no part of a number
// is ever read as a holder; false with errno set then.
bool AppendHolder(int fd, unsigned long pid) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const std::string line = HolderLine(pid);
  const int error = WriteFullyAt(fd, line, st.st_size);
  if (error == 0) return true;
  while (ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
  }
  errno = error;
  return false;
}

// Whether process `pid` still runs: it exists and has not ended. A process
// that has ended but is not yet reaped by its parent (a zombie) holds
// nothing. Where /proc cannot tell, existing is enough.
bool StillRuns(pid_t pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  char path[40];
  snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  Fd stat_fd(open(path, O_RDONLY | O_CLOEXEC));
  if (stat_fd.get() < 0) return true;
  char text[512];
  ssize_t n = read(stat_fd.get(), text, sizeof text - 1);
  if (n <= 0) return true;
  text[n] = '\0';
  // "pid (name) S ...": the state follows the last ')', as the name may
  // hold one.
  const char* close = strrchr(text, ')');
  return close == nullptr || close[1] != ' ' || close[2] != 'Z';
}

// The first process id in the claim file `fd` whose process still runs; 0
// when there is none.
unsigned long LiveHolder(int fd) {
  char text[kHoldersReadSize];
  ssize_t n = pread(fd, text, sizeof text, 0);
  if (n <= 0) return 0;
  return FirstRunningHolder(std::string_view(text, static_cast<size_t>(n)),
                            [](unsigned long pid) {
                              return pid <= static_cast<unsigned long>(INT32_MAX) &&
                                     StillRuns(static_cast<pid_t>(pid));
                            });
}

// Where `name` in `dir` leads, compared with the file open as `fd`.
enum class Naming {
  kSame,       // the name holds that file
  kElsewhere,  // it holds another file, or nothing
  kFailed,     // a call failed: errno says why
};

Naming NamingOf(int fd, int dir, const std::string& name) {
  struct stat opened, named;
  if (fstat(fd, &opened) != 0) return Naming::kFailed;
  if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Naming::kElsewhere : Naming::kFailed;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
             ? Naming::kSame
             : Naming::kElsewhere;
}

// The claim file's directory and names: `name` in the held directory `dir`,
// shown to the operator as `shown`.
struct Place {
  int dir;
  std::string name;
  std::string shown;
  std::string base;  // the log's last name, for the temporary names
  std::string dir_path;
  const ClaimReport* report;

  // `other` in the same directory, for the operator.
  std::string Shown(const std::string& other) const {
    return dir_path + (dir_path == "/" ? "" : "/") + other;
  }
};

// No litter left unnamed: a file of this run's making that could not be
// removed (`error`; 0: it went), `shown` as its path, is named on standard
// error through `report` with the system's reason. The one way a claim
// says so, whether it is let go or given up.
void NameUnremovedFile(const ClaimReport& report, const std::string& shown, int error) {
  if (error != 0 && report)
    report(FormatText(kClaimFileNotRemovedLine, {shown, strerror(error)}));
}

// Removes what this run made at `name` (the file open as `fd`) and names it
// when it cannot.
void RemoveMade(const Place& place, int fd, const std::string& name) {
  NameUnremovedFile(*place.report, place.Shown(name),
                    RemoveWhileStillOpen(fd, place.dir, name, kRemoveAttempts));
}

// A held claim: the locked claim file in its held directory, removed when
// dropped while the name still holds it.
class PosixLogClaim : public LogClaim {
 public:
  // Takes over `dir` and `fd`, locked, which `registered` names.
  PosixLogClaim(int dir, int fd, RegisteredFile registered, std::string shown,
                ClaimReport report)
      : dir_(dir),
        fd_(fd),
        registered_(std::move(registered)),
        shown_(std::move(shown)),
        report_(std::move(report)) {}
  PosixLogClaim(const PosixLogClaim&) = delete;
  PosixLogClaim& operator=(const PosixLogClaim&) = delete;
  ~PosixLogClaim() override {
    // Removed while still locked, so that nobody takes over a name that is
    // about to go. (Someone may have removed it by hand and another run made
    // a new one: that one is not ours to remove.)
    const int error = registered_.Remove(kRemoveAttempts, false);
    close(fd_);
    close(dir_);
    NameUnremovedFile(report_, shown_, error);
  }

  NativeHandle inherited() const override { return static_cast<NativeHandle>(fd_); }
  void AddHolder(unsigned long pid) override { AppendHolder(fd_, pid); }

 private:
  int dir_;
  int fd_;
  RegisteredFile registered_;
  std::string shown_;
  ClaimReport report_;
};

Failure Failed(int error) { return Fail(strerror(error)); }

ClaimOutcome Held(int fd) {
  ClaimOutcome held_by_other;
  held_by_other.kind = ClaimOutcome::Kind::kHeld;
  held_by_other.holder = LiveHolder(fd);
  return held_by_other;
}

// Whether `st` has a claim file's kind, owner and mode, as this program makes
// them (its links aside).
bool HasClaimMode(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == kClaimMode;
}

// Whether `st` is a claim file as this program makes them: that, with one
// name.
bool IsOwnClaimFile(const struct stat& st) {
  return HasClaimMode(st) && st.st_nlink == 1;
}

// Whether a write lock is held on the file open as `fd`, by anyone; errno
// set and false when that cannot be told (`*failed` then).
bool IsLocked(int fd, bool* failed) {
  struct flock holder = WholeFileLock(F_WRLCK);
  *failed = fcntl(fd, F_OFD_GETLK, &holder) != 0;
  return !*failed && holder.l_type != F_UNLCK;
}

// What a claim file this program did not make is, for the operator:
// "owner user nobody, mode 0644", with its kind where it is not a file and
// its number of names where it has more than one.
std::string Describe(const struct stat& st) {
  std::string_view kind;
  if (S_ISLNK(st.st_mode)) {
    kind = kSymbolicLinkKind;
  } else if (S_ISDIR(st.st_mode)) {
    kind = kDirectoryKind;
  } else if (!S_ISREG(st.st_mode)) {
    kind = kOtherKind;
  }
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string links;
  if (S_ISREG(st.st_mode) && st.st_nlink > 1)
    links = FormatText(kClaimFileLinks, {std::to_string(st.st_nlink)});
  return FormatText(kClaimFileDescription, {kind, UserText(st.st_uid), mode, links});
}

Failure CannotReplace(const std::string& shown, const struct stat& st,
                      const std::string& reason) {
  return Fail(FormatText(kClaimFileNotOursReason, {shown, Describe(st), reason}));
}

Failure CannotReplace(const std::string& shown, const struct stat& st, int error) {
  return CannotReplace(
      shown, st, IsNoSwapError(error) ? std::string(kNoSwapReason) : strerror(error));
}

// Swaps the entries `a` and `b` of the held directory in one step.
bool Exchange(const Place& place, const std::string& a, const std::string& b) {
  return renameat2(place.dir, a.c_str(), place.dir, b.c_str(), RENAME_EXCHANGE) == 0;
}

// What the claim file's name holds when a claim is tried.
struct Found {
  enum class Kind {
    kOurs,     // `fd`: a claim file as this program makes them, not locked yet
    kLinked,   // `fd`: ours but with more names; never to be written
    kForeign,  // a claim file this program did not make (or anything else)
    kAgain,    // the name changed meanwhile: try again
    kFailed,   // `error` says why
  };
  Kind kind = Kind::kFailed;
  int fd = -1;
  bool made = false;  // this attempt created it
  int error = 0;
};

// Opens the claim file, or creates it (mode 0600 whatever the umask) where
// there is none. Never follows a link at the name, never opens it anew when
// it exists.
Found OpenClaimFile(const Place& place) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  Found found;
  Fd fd(openat(place.dir, place.name.c_str(), kFlags));
  if (fd.get() >= 0) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
      found.error = errno;
      return found;
    }
    if (IsOwnClaimFile(st)) {
      found.kind = Found::Kind::kOurs;
    } else if (HasClaimMode(st)) {
      found.kind = Found::Kind::kLinked;
    } else {
      found.kind = Found::Kind::kForeign;
      return found;
    }
    found.fd = fd.release();
    return found;
  }
  if (errno == ENOENT) {
    Fd created(
        openat(place.dir, place.name.c_str(), kFlags | O_CREAT | O_EXCL, kClaimMode));
    if (created.get() < 0) {
      found.kind = errno == EEXIST ? Found::Kind::kAgain : Found::Kind::kFailed;
      found.error = errno;
      return found;
    }
    found.made = true;
    // The umask may have taken bits away. (Until then another run judges
    // it not ours; replacing it, it never holds it, and our lock then finds
    // the name leading elsewhere.)
    if (fchmod(created.get(), kClaimMode) != 0) {
      found.error = errno;
      RemoveMade(place, created.get(), place.name);
      return found;
    }
    found.kind = Found::Kind::kOurs;
    found.fd = created.release();
    return found;
  }
  // Not to be opened by us (a link, another user's file): judged by the
  // entry itself.
  const int error = errno;
  struct stat st;
  if (fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    found.kind = errno == ENOENT ? Found::Kind::kAgain : Found::Kind::kFailed;
    found.error = errno;
    return found;
  }
  found.kind = HasClaimMode(st) ? Found::Kind::kFailed : Found::Kind::kForeign;
  found.error = error;
  return found;
}

// How a claim file this program did not make was dealt with; a Failure
// says why the run cannot go on.
struct Replacement {
  enum class Kind {
    kReplaced,  // `fd`, locked, is our own claim file under the name now
    kAgain,     // the name changed meanwhile (or was made ours): try again
  };
  Kind kind = Kind::kAgain;
  int fd = -1;
};

// Where no swap in one step is possible: this user's own regular file
// `found` with one name at the claim's name is set to the claim files'
// mode, so that its lock judges it. False when it is not that or cannot be
// set.
bool MakeOwn(const Place& place, const struct stat& found) {
  if (!S_ISREG(found.st_mode) || found.st_uid != geteuid() || found.st_nlink != 1)
    return false;
  Fd fd(openat(place.dir, place.name.c_str(),
               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  struct stat opened;
  if (fd.get() < 0 || fstat(fd.get(), &opened) != 0 || opened.st_dev != found.st_dev ||
      opened.st_ino != found.st_ino || opened.st_uid != geteuid() || opened.st_nlink != 1)
    return false;
  return fchmod(fd.get(), kClaimMode) == 0;
}

// The turn of one replacement in the held directory: an exclusive flock on
// it, taken without waiting for more than about a second.
class ReplacementTurn {
 public:
  explicit ReplacementTurn(int dir)
      : fd_(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)) {
    if (fd_.get() < 0) {
      error_ = errno;
      return;
    }
    for (int attempt = 0; attempt < kTurnAttempts; ++attempt) {
      if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        taken_ = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        error_ = errno;
        return;
      }
      struct timespec pause = {0, kTurnPauseNs};
      nanosleep(&pause, nullptr);
    }
  }
  ReplacementTurn(const ReplacementTurn&) = delete;
  ReplacementTurn& operator=(const ReplacementTurn&) = delete;
  // Closing the descriptor ends the turn.

  bool taken() const { return taken_; }
  // Why not: the system's text, or that another process keeps it.
  std::string reason() const {
    return error_ != 0 ? std::string(strerror(error_))
                       : std::string(kClaimDirectoryLocked);
  }

 private:
  Fd fd_;
  bool taken_ = false;
  int error_ = 0;
};

// Whether `st`, which came out of the claim's name, may be a live run's
// claim file: one of this program's with one name, or one with more names
// that someone holds. A file that cannot be judged counts as one.
bool MayBeLiveClaim(const Place& place, const std::string& name, const struct stat& st) {
  if (IsOwnClaimFile(st)) return true;
  if (!HasClaimMode(st)) return false;
  Fd fd(openat(place.dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat opened;
  if (fd.get() < 0 || fstat(fd.get(), &opened) != 0) return true;
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return true;
  bool failed = false;
  return IsLocked(fd.get(), &failed) || failed;
}

// Puts back what our swap took out of the claim's name (now at `temp`),
// our own file open as `own` going back to `temp` and then away. A Failure:
// the replacement cannot go on, and why.
Result<Replacement> PutBack(const Place& place, int own, const std::string& temp) {
  if (!Exchange(place, temp, place.name)) {
    // What the names hold decides: the swap back may be done all the same;
    // else our file may have been removed from the name meanwhile. Then
    // what came out goes back in place of ours, which goes.
    Naming naming = NamingOf(own, place.dir, temp);
    if (naming == Naming::kFailed) return Failed(errno);
    if (naming == Naming::kElsewhere) {
      if (renameat(place.dir, temp.c_str(), place.dir, place.name.c_str()) != 0) {
        const int error = errno;
        RemoveMade(place, own, place.name);
        return Failed(error);
      }
      return Replacement();
    }
  }
  RemoveMade(place, own, temp);
  return Replacement();
}

// Looks at what the claim's name holds, into `found`. False when the
// replacement ends here, `*stop` saying how: the name went (try again), or
// the look failed (refused).
bool LookAtName(const Place& place, struct stat* found, Result<Replacement>* stop) {
  if (fstatat(place.dir, place.name.c_str(), found, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  if (errno == ENOENT) {
    *stop = Replacement();
  } else {
    *stop = Failed(errno);
  }
  return false;
}

// Whether `found` at the claim's name is still to be replaced: not a file
// that may be a live claim (made ours meanwhile). A directory refuses the
// run (`*stop`).
bool StillForeign(const Place& place, const struct stat& found,
                  Result<Replacement>* stop) {
  *stop = Replacement();
  if (MayBeLiveClaim(place, place.name, found)) return false;
  if (S_ISDIR(found.st_mode)) {
    *stop = CannotReplace(place.shown, found, EISDIR);
    return false;
  }
  return true;
}

// Makes our own claim file, locked, under a temporary name of the log's
// rule (`*temp`): a sweep of the log's temporary files by another run
// leaves a locked file alone. -1 when the replacement ends here (`*stop`).
int MakeReplacement(const Place& place, const struct stat& found, std::string* temp,
                    Result<Replacement>* stop) {
  Fd own(CreateLockedTemp(place.dir, place.base, temp));
  if (own.get() < 0) {
    *stop = CannotReplace(place.shown, found, errno);
    return -1;
  }
  if (fchmod(own.get(), kClaimMode) != 0) {
    const int error = errno;
    RemoveMade(place, own.get(), *temp);
    *stop = Failed(error);
    return -1;
  }
  return own.release();
}

// Swaps our file at `temp` (open as `own`) with what the claim's name
// holds (`found`). False when the replacement ends here (`*stop`), our file
// removed: the name went meanwhile, or the system cannot swap (this user's
// own file is then made a claim file's mode, to be judged by its lock).
bool SwapIn(const Place& place, int own, const std::string& temp,
            const struct stat& found, Result<Replacement>* stop) {
  if (Exchange(place, temp, place.name)) return true;
  const int error = errno;
  RemoveMade(place, own, temp);
  *stop = Replacement();
  if (error == ENOENT) return false;  // the name went meanwhile
  if (IsNoSwapError(error) && MakeOwn(place, found)) return false;
  *stop = CannotReplace(place.shown, found, error);
  return false;
}

// After the swap: judges what came out of the claim's name (now at `temp`),
// and either keeps our file `own` under the name or puts back what came out.
Result<Replacement> SettleTakenOut(const Place& place, Fd& own, const std::string& temp) {
  struct stat out;
  if (fstatat(place.dir, temp.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone (a sweep took a leftover): ours stands alone under the name.
    // Otherwise it cannot be judged: it goes back.
    if (errno != ENOENT) {
      const int error = errno;
      Result<Replacement> back = PutBack(place, own.get(), temp);
      if (!back.ok()) return back;
      return Failed(error);
    }
  } else if (MayBeLiveClaim(place, temp, out) || S_ISDIR(out.st_mode)) {
    // Not ours to remove: put back where it was.
    Result<Replacement> back = PutBack(place, own.get(), temp);
    if (!back.ok()) return back;
    if (S_ISDIR(out.st_mode)) return CannotReplace(place.shown, out, EISDIR);
    return back;
  } else {
    // Only the name goes: a link itself, never where it leads; a file with
    // more names keeps them.
    NameUnremovedFile(
        *place.report, place.Shown(temp),
        RemoveWhileStillFile(place.dir, temp, out.st_dev, out.st_ino, kRemoveAttempts));
  }
  Replacement outcome;
  outcome.kind = Replacement::Kind::kReplaced;
  outcome.fd = own.release();
  return outcome;
}

// Puts a claim file of our own in the place of the one at the claim's
// name, which this program did not make (or which has more names and no
// holder).
Result<Replacement> ReplaceForeign(const Place& place) {
  Result<Replacement> stop = Replacement();
  struct stat found;
  if (!LookAtName(place, &found, &stop) || !StillForeign(place, found, &stop))
    return stop;

  ReplacementTurn turn(place.dir);
  if (!turn.taken()) return CannotReplace(place.shown, found, turn.reason());
  // Our turn: the last look at the name before the swap.
  const struct stat before = found;
  if (!LookAtName(place, &found, &stop)) return stop;
  if (found.st_dev != before.st_dev || found.st_ino != before.st_ino ||
      MayBeLiveClaim(place, place.name, found))
    return Replacement();

  std::string temp;
  Fd own(MakeReplacement(place, found, &temp, &stop));
  if (own.get() < 0) return stop;
  if (!SwapIn(place, own.get(), temp, found, &stop)) return stop;
  // `temp` now holds what the claim's name held.
  return SettleTakenOut(place, own, temp);
}

// One attempt's hold on the claim file open as `opened` (taken over):
// locked (a replacement's is already), still at the claim's name, this
// program its first holder, and registered for removal by an interrupt.
// `made`: this attempt made it, so it goes again when the attempt fails.
// None when the attempt is to be tried again (`*last_error` set when a
// call failed).
std::optional<Result<ClaimOutcome>> Hold(const Place& place, int opened, bool made,
                                         bool replaced, int* last_error) {
  Fd fd(opened);
  auto give_up = [&place, &fd, made](int error) {
    if (made) RemoveMade(place, fd.get(), place.name);
    return error;
  };
  // A replacement is locked already.
  if (!replaced && !TryOfdLock(fd.get(), F_WRLCK)) {
    const int error = errno;
    if (error != EAGAIN && error != EACCES) {
      *last_error = give_up(error);
      return std::nullopt;
    }
    bool failed = false;
    if (!IsLocked(fd.get(), &failed) && !failed) return std::nullopt;  // let go meanwhile
    if (failed) {
      *last_error = errno;
      return std::nullopt;
    }
    return Held(fd.get());
  }
  // Held only while the name still leads to the locked file: otherwise
  // its last holder removed it, or a replacement swapped it out, meanwhile.
  Naming naming = NamingOf(fd.get(), place.dir, place.name);
  if (naming == Naming::kElsewhere) return std::nullopt;
  if (naming == Naming::kFailed) {
    *last_error = give_up(errno);
    return std::nullopt;
  }
  // Ours now: a leftover's holders go first.
  if (ftruncate(fd.get(), 0) != 0 || !AppendHolder(fd.get(), getpid())) {
    *last_error = give_up(errno);
    return std::nullopt;
  }
  Fd dir(fcntl(place.dir, F_DUPFD_CLOEXEC, 0));
  if (dir.get() < 0) return Failed(give_up(errno));
  RegisteredFile registered(dir.get(), place.name, fd.get());
  ClaimOutcome claimed;
  claimed.kind = ClaimOutcome::Kind::kClaimed;
  claimed.claim = std::make_unique<PosixLogClaim>(
      dir.release(), fd.release(), std::move(registered), place.shown,
      place.report ? *place.report : ClaimReport());
  return Result<ClaimOutcome>(std::move(claimed));
}

// Claims in `place`, whose directory stays held by the claim.
Result<ClaimOutcome> ClaimIn(const Place& place) {
  int last_error = 0;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    // An interrupt between the creation and the registration would leave
    // the file behind (for the next run to take over): hold it off.
    interrupt_cleanup::SignalsHeld held;
    Found found = OpenClaimFile(place);
    if (found.kind == Found::Kind::kAgain) continue;
    if (found.kind == Found::Kind::kFailed) {
      // Made or judged: a failed call is tried again, then reported.
      last_error = found.error;
      if (found.made || found.error == EIO || found.error == EBUSY ||
          found.error == EINTR || found.error == EAGAIN)
        continue;
      return Failed(found.error);
    }
    if (found.kind == Found::Kind::kLinked) {
      // Never written through its other names: a holder keeps the log
      // claimed, otherwise it is replaced like a stranger's file.
      Fd linked(found.fd);
      bool failed = false;
      if (IsLocked(linked.get(), &failed)) return Held(linked.get());
      if (failed) {
        last_error = errno;
        continue;
      }
      found.kind = Found::Kind::kForeign;
      found.fd = -1;
    }
    const bool replaced = found.kind == Found::Kind::kForeign;
    int opened = found.fd;
    if (replaced) {
      Result<Replacement> replacement = ReplaceForeign(place);
      if (!replacement.ok()) return Fail(replacement.reason());
      if (replacement->kind == Replacement::Kind::kAgain) continue;
      opened = replacement->fd;
    }
    std::optional<Result<ClaimOutcome>> hold =
        Hold(place, opened, found.made || replaced, replaced, &last_error);
    if (hold) return std::move(*hold);
  }
  if (last_error != 0) return Failed(last_error);
  return Fail(FormatText(kClaimKeptChangingHandsReason, {place.shown}));
}

}  // namespace

Result<ClaimOutcome> ClaimBeside(const NamePin& pin, ClaimReport report) {
  Place place;
  place.dir = pin.dir();
  place.base = pin.name();
  place.name = ClaimFileName(pin.name());
  place.dir_path = pin.dir_path();
  place.shown = place.Shown(place.name);
  place.report = &report;
  return ClaimIn(place);
}
