// Holds a log file the way another process would, for the tests.
//
//   lock_holder shared|exclusive|claim PATH [READY_FILE RELEASE_FILE]
//
// POSIX: an open-file-description lock on the whole file, shared (F_RDLCK)
// or exclusive (F_WRLCK). Windows: the file held open, "shared" for reading
// with others allowed to read and write, "exclusive" for reading and writing
// with others allowed only to read. "claim": the log claimed as a run claims
// it (PinnedLog::Claim), whether or not it exists.
//
// Once the file is held it creates READY_FILE, or without one prints "locked"
// on a line of its own. It lets go when RELEASE_FILE appears, or without one
// when a line or the end of input arrives on standard input. Exit status 0
// after a release, 2 when the file could not be held, 64 on bad usage.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/log_claim.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void WaitForRelease(int argc, char** argv) {
  if (argc >= 5) {
    FILE* ready = std::fopen(argv[3], "wb");
    if (ready) std::fclose(ready);
    while (!Exists(argv[4])) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char line[256];
  (void)std::fgets(line, sizeof line, stdin);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr,
                 "usage: lock_holder shared|exclusive|claim PATH [READY RELEASE]\n");
    return 64;
  }
  if (std::strcmp(argv[1], "claim") == 0) {
    Result<PinOutcome> pinned = NewLogFiles()->Pin(argv[2]);
    if (!pinned.ok() || pinned->kind != PinOutcome::Kind::kPinned) {
      std::fprintf(stderr, "lock_holder: cannot pin %s: %s\n", argv[2],
                   pinned.ok() ? "not a file there" : pinned.reason().c_str());
      return 2;
    }
    Result<ClaimOutcome> attempt = pinned->log->Claim([](const std::string& line) {
      std::fprintf(stderr, "lock_holder: %s\n", line.c_str());
    });
    if (!attempt.ok() || attempt->kind != ClaimOutcome::Kind::kClaimed) {
      std::fprintf(stderr, "lock_holder: cannot claim %s: %s (holder %lu)\n", argv[2],
                   attempt.reason().c_str(), attempt.ok() ? attempt->holder : 0UL);
      return 2;
    }
    WaitForRelease(argc, argv);
    return 0;
  }
  const bool exclusive = std::strcmp(argv[1], "exclusive") == 0;
  if (!exclusive && std::strcmp(argv[1], "shared") != 0) return 64;
#ifdef _WIN32
  HANDLE file =
      CreateFileA(argv[2], exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                  exclusive ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "lock_holder: cannot open %s: error %lu\n", argv[2],
                 GetLastError());
    return 2;
  }
  WaitForRelease(argc, argv);
  CloseHandle(file);
#else
  int fd = open(argv[2], exclusive ? O_RDWR : O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "lock_holder: cannot open %s: %s\n", argv[2], strerror(errno));
    return 2;
  }
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    std::fprintf(stderr, "lock_holder: cannot lock %s: %s\n", argv[2], strerror(errno));
    return 2;
  }
  WaitForRelease(argc, argv);
  close(fd);
#endif
  return 0;
}
