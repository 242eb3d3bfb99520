// Checked copies on Windows: a new file in the user's temporary directory
// whose only access rule grants the current user (the rules the directory
// would pass on are kept off), named with our marker. This program keeps it
// open for writing with read sharing only: the utility may read it (an
// ordinary fopen shares reading and writing), nobody may write it, and
// nobody may delete or rename it while we live, so a sweep of leftovers
// by another run cannot take it. Dropping the copy closes and deletes it;
// so does a control event that ends the program. A copy left by a run that
// was killed outright is deleted by a later run's sweep.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "base/temp_name.h"
#include "platform/checked_copy.h"
#include "platform/process.h"
#include "platform/windows/console_events.h"
#include "platform/windows/handle.h"
#include "platform/windows/sweep.h"
#include "platform/windows/unique_suffix.h"
#include "platform/windows/write_fully.h"

namespace {

constexpr const char* kCopySuffix = ".par";

// The last error of the system, as the reason the copy was not made.
Failure LastErrorFailure() {
  return Fail(TrimErrorText(SystemErrorText(GetLastError())));
}

// The user's temporary directory, ending in a separator.
Result<std::string> TempDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > sizeof buffer) return LastErrorFailure();
  return std::string(buffer, n);
}

// A security descriptor that makes the current user the owner and grants
// that user alone full access, with nothing inherited from the directory.
class OwnerOnly {
 public:
  OwnerOnly() = default;
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  // Builds the descriptor for this program's user; get() only once done.
  Result<> Make() {
    Handle token;
    HANDLE h = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h))
      return LastErrorFailure();
    token.Reset(h);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (size == 0 ||
        !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size))
      return LastErrorFailure();
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
      return LastErrorFailure();
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return {};
  }

  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  std::vector<char> user_;
  std::vector<char> acl_;
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_;
};

// Closes `file` and deletes `path`. Another process may still have the file
// open for a moment (the utility, which a control event ends as well; a
// virus scanner): deleting is tried again for about two seconds. What
// cannot be deleted is left to a later run's sweep.
void CloseAndDelete(Handle& file, const std::string& path) {
  file.Close();
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (DeleteFileA(path.c_str())) return;
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(50);
  }
}

class TempFileCopy : public CheckedCopy {
 public:
  TempFileCopy(HANDLE file, std::string path)
      : file_(file),
        path_(std::move(path)),
        removal_([this] { CloseAndDelete(file_, path_); }) {}

  const std::string& path() const override { return path_; }
  int inherited_fd() const override { return -1; }

 private:
  Handle file_;
  std::string path_;
  console_events::DoneBeforeExit removal_;  // last: runs before the others go
};

class TempFileCopies : public CheckedCopies {
 public:
  Result<std::unique_ptr<CheckedCopy>> Make(const std::string& bytes) override {
    const Result<std::string> directory = TempDirectory();
    if (!directory.ok()) return Fail(directory.reason());
    OwnerOnly owner_only;
    if (Result<> made = owner_only.Make(); !made.ok()) return Fail(made.reason());
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string path;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
      path = *directory + std::string(kCheckedCopyMarker) + UniqueSuffix() + kCopySuffix;
      h = CreateFileA(
          path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, owner_only.get(), CREATE_NEW,
          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
        return LastErrorFailure();
    }
    if (h == INVALID_HANDLE_VALUE) return LastErrorFailure();
    // From here on the copy is removed on every way out, an event included;
    // the reason is read before it goes.
    auto copy = std::make_unique<TempFileCopy>(h, path);
    if (!WriteFully(h, bytes)) return LastErrorFailure();
    return std::unique_ptr<CheckedCopy>(std::move(copy));
  }

  void RemoveLeftovers() override {
    const Result<std::string> directory = TempDirectory();
    if (!directory.ok()) return;
    // A live run holds its copy without delete sharing: deleting it fails.
    DeleteLeftovers(*directory, std::string(kCheckedCopyMarker) + "*" + kCopySuffix,
                    [](const std::string& name) {
                      return IsCheckedCopyName(name, kUniqueSuffixLength,
                                               IsUniqueSuffixChar, kCopySuffix);
                    });
  }
};

}  // namespace

std::unique_ptr<CheckedCopies> NewCheckedCopies() {
  return std::make_unique<TempFileCopies>();
}
