// Checked copies on Linux: sealed anonymous memory files. The descriptor is
// closed on exec; the launcher lets the utility alone inherit it. The
// utility opens /dev/fd/N, which on Linux opens the memory file afresh
// (its own offset, from the first byte), and the seals keep the bytes as
// they were checked for as long as the file lives.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/error_text.h"
#include "platform/checked_copy.h"
#include "platform/posix/fd.h"
#include "platform/posix/write_fully.h"
#include "platform/process.h"

namespace {

constexpr char kMemoryFileName[] = "fgac-expimp-parfile";

// Every change sealed off, the seals themselves included.
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// A step of the making failed with `error`.
Failure CopyFailure(int error = errno) {
  return Fail(TrimErrorText(SystemErrorText(error)));
}

class MemoryFileCopy : public CheckedCopy {
 public:
  explicit MemoryFileCopy(int fd) : fd_(fd), path_("/dev/fd/" + std::to_string(fd)) {}

  const std::string& path() const override { return path_; }
  int inherited_fd() const override { return fd_.get(); }

 private:
  Fd fd_;
  std::string path_;
};

class MemoryFileCopies : public CheckedCopies {
 public:
  Result<std::unique_ptr<CheckedCopy>> Make(const std::string& bytes) override {
    Fd made(memfd_create(kMemoryFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (made.get() < 0) return CopyFailure();
    // Never one of the standard descriptors (one of them may have been
    // closed when this program started): the utility gets those as they are.
    Fd file(made.get() > STDERR_FILENO
                ? made.release()
                : fcntl(made.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (file.get() < 0) return CopyFailure();
    if (int error = WriteFully(file.get(), bytes)) return CopyFailure(error);
    if (fcntl(file.get(), F_ADD_SEALS, kSeals) != 0) return CopyFailure();
    // The utility shares this offset should it read the descriptor itself.
    if (lseek(file.get(), 0, SEEK_SET) != 0) return CopyFailure();
    return std::unique_ptr<CheckedCopy>(std::make_unique<MemoryFileCopy>(file.release()));
  }

  void RemoveLeftovers() override {}
};

}  // namespace

std::unique_ptr<CheckedCopies> NewCheckedCopies() {
  return std::make_unique<MemoryFileCopies>();
}
