// Claims on Windows: a claim file next to the log, open for reading and
// writing with others allowed to read only, so that a second run's claim
// fails with a sharing violation, and marked for deletion on close, so that
// the system removes it when the claim is let go or the process ends in any
// way (a killed process included). It holds the owner's process id in
// decimal, which a refused run reads with an open that shares everything.
//
// A claim file that survives its owner (a power loss) is opened by the next
// run like a new one and goes when that run ends.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/error_text.h"
#include "platform/log_claim.h"
#include "platform/process.h"
#include "platform/temp_name.h"
#include "platform/windows/final_path.h"
#include "platform/windows/handle.h"

namespace {

// How often a claim is tried again while the claim file changes hands: a
// file whose last holder is closing it refuses every open for a moment.
constexpr int kClaimAttempts = 50;
constexpr DWORD kPauseMs = 20;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path of the file that `path` leads to: where an existing file's
// handle leads, links followed; otherwise the directory resolved the same
// way and the name as given. 0, or the error that stopped it.
DWORD Resolve(const std::string& path, std::string* resolved) {
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0) return GetLastError();
  if (n >= sizeof full) return ERROR_FILENAME_EXCED_RANGE;
  const std::string absolute(full, n);

  Handle file(CreateFileA(absolute.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid() && GetFileType(file.get()) == FILE_TYPE_DISK) {
    *resolved = FinalPath(file.get(), absolute);
    return 0;
  }

  size_t slash = absolute.find_last_of("\\/");
  if (slash == std::string::npos || slash + 1 == absolute.size())
    return ERROR_INVALID_NAME;
  const std::string directory = absolute.substr(0, slash + 1);
  Handle folder(CreateFileA(directory.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.valid()) return GetLastError();
  std::string real = FinalPath(folder.get(), directory);
  if (!IsSeparator(real.back())) real += '\\';
  *resolved = real + absolute.substr(slash + 1);
  return 0;
}

// The process id in a held claim file; 0 when it cannot be read (the
// holder may not have written it yet).
unsigned long HolderOf(HANDLE claim) {
  char text[24] = {};
  DWORD got = 0;
  if (!ReadFile(claim, text, sizeof text - 1, &got, nullptr)) return 0;
  unsigned long pid = 0;
  return std::sscanf(text, "%lu", &pid) == 1 ? pid : 0;
}

class WindowsLogClaim : public LogClaim {
 public:
  explicit WindowsLogClaim(HANDLE h) : file_(h) {}

 private:
  Handle file_;  // closing it deletes the claim file
};

ClaimAttempt Failed(DWORD error) {
  ClaimAttempt attempt;
  attempt.kind = ClaimAttempt::Kind::kFailed;
  attempt.reason = TrimErrorText(SystemErrorText(error));
  return attempt;
}

class WindowsLogClaims : public LogClaims {
 public:
  ClaimAttempt Claim(const std::string& path) override {
    std::string resolved;
    if (DWORD error = Resolve(path, &resolved)) return Failed(error);
    size_t slash = resolved.find_last_of("\\/");
    const std::string name =
        resolved.substr(0, slash + 1) + ClaimFileName(resolved.substr(slash + 1));

    DWORD error = 0;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
      if (attempt > 0) Sleep(kPauseMs);
      HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        auto claim = std::make_unique<WindowsLogClaim>(h);
        // Our process id for a run that finds the claim held; a leftover's
        // content goes first.
        char text[24];
        int length = std::snprintf(text, sizeof text, "%lu", GetCurrentProcessId());
        DWORD written = 0;
        SetEndOfFile(h);
        WriteFile(h, text, static_cast<DWORD>(length), &written, nullptr);
        ClaimAttempt claimed;
        claimed.kind = ClaimAttempt::Kind::kClaimed;
        claimed.claim = std::move(claim);
        return claimed;
      }
      error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        Handle held(CreateFileA(name.c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held.valid()) continue;  // let go meanwhile, or going
        ClaimAttempt held_by_other;
        held_by_other.kind = ClaimAttempt::Kind::kHeld;
        held_by_other.holder = HolderOf(held.get());
        return held_by_other;
      }
      // A claim file whose last holder is closing it refuses every open
      // with "access denied" until it is gone.
      if (error != ERROR_ACCESS_DENIED) break;
    }
    return Failed(error);
  }
};

}  // namespace

std::unique_ptr<LogClaims> NewLogClaims() { return std::make_unique<WindowsLogClaims>(); }
