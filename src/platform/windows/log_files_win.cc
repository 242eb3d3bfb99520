// The log file on Windows. The load opens the log for reading with others
// allowed to read only (it fails while another process writes it) and, while
// holding it so, writes the new content to a temporary file next to it. The
// save opens the log with no sharing at all, which proves that nobody else
// has it open, lets go and moves the temporary file over the log in one
// step. That move itself fails while another process has the log open
// without delete sharing, so the only process that can slip in between is
// one that opens the log allowing deletion in the moment between the two
// calls; it keeps reading the old content, and the log's name holds the new.
//
// The temporary file stays open, without delete sharing, from its creation
// until it has taken the log's place (it is renamed through its own handle),
// so nobody else can delete it while we live. Meanwhile it is marked for
// deletion, which the system carries out when the last handle closes: a run
// that ends in any way before the save, a control event or a killed process
// included, leaves no temporary file. A temporary file of our naming
// pattern for the log that can be deleted is a leftover (of a power loss,
// say); the next run on the same log deletes it before creating its own.
//
// A run reaches its log through the pin taken before the utility started:
// the log's directory is held open without delete sharing, so it can be
// neither renamed nor removed meanwhile, and the file's volume serial number
// and file index are noted (for a name that is a link, the link's own too,
// and where it led). Every load and save opens the log without following a
// link and goes on only while it is still that file; the save checks the
// name once more right before the rename.

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/temp_name.h"
#include "platform/windows/console_events.h"
#include "platform/windows/final_path.h"
#include "platform/windows/handle.h"
#include "platform/windows/sweep.h"
#include "platform/windows/unique_suffix.h"

namespace {

// The reason shown when another process has the file open in a way that is
// in the way.
constexpr const char* kHeldReason = "held by another process";

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  const DWORD error = GetLastError();
  std::string reason = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                           ? std::string(kHeldReason)
                           : TrimErrorText(SystemErrorText(error));
  throw PlatformError(what + " " + path + ": error " + std::to_string(error), reason);
}

// Names that Windows gives to devices in every directory (NUL, CON, COM1,
// ...), whatever extension follows, and paths into the device namespace.
bool IsDevicePath(const std::string& path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  size_t start = path.find_last_of("\\/:");
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (name == device) return true;
  if (name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
      name[3] >= '1' && name[3] <= '9')
    return true;
  return false;
}

bool HasWildcard(const std::string& path) {
  std::string rest = path.starts_with("\\\\?\\") ? path.substr(4) : path;
  return rest.find_first_of("*?") != std::string::npos;
}

void RequireDiskFile(HANDLE h, const std::string& path) {
  if (GetFileType(h) != FILE_TYPE_DISK) throw PlatformError(path + " is not a file");
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) Fail("cannot examine", path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    throw PlatformError(path + " is a directory");
}

// What tells one file from another: the volume serial number and the file
// index.
struct FileKey {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileKey&) const = default;
};

FileKey KeyOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileKey key;
  key.volume = info.dwVolumeSerialNumber;
  key.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return key;
}

LogIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t ticks = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
  LogIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified_seconds = static_cast<int64_t>(ticks / 10000000);
  identity.modified_nanoseconds = static_cast<int64_t>(ticks % 10000000) * 100;
  return identity;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` for its attributes only, every kind of sharing allowed, the
// entry itself when it is a link (`follow` false) or where it leads.
HANDLE OpenAttributes(const std::string& path, bool follow) {
  return CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

constexpr size_t kUniqueLength = kUniqueSuffixLength;

constexpr DWORD kPiece = 64u << 20;
constexpr size_t kChunk = 1 << 20;

class HandleSink : public ByteSink {
 public:
  HandleSink(HANDLE h, const std::string& path)
      : h_(h), path_(path), buffer_(new char[kChunk]) {}

  void Append(const char* bytes, size_t count) override {
    if (count >= kChunk / 4) {
      Flush();
      WriteAll(bytes, count);
      return;
    }
    if (used_ + count > kChunk) Flush();
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
  }

  void Flush() {
    WriteAll(buffer_.get(), used_);
    used_ = 0;
  }

 private:
  void WriteAll(const char* bytes, size_t count) {
    while (count > 0) {
      DWORD piece = count < kPiece ? static_cast<DWORD>(count) : kPiece;
      DWORD written = 0;
      if (!WriteFile(h_, bytes, piece, &written, nullptr)) Fail("cannot write", path_);
      if (written == 0) throw PlatformError("cannot write " + path_);
      bytes += written;
      count -= written;
    }
  }

  HANDLE h_;
  const std::string& path_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// Marks the open file for deletion when its last handle closes, or takes
// the mark back. False when the system refuses.
bool MarkForDeletion(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

constexpr const char* kTempSuffix = ".tmp";

// Deletes the temporary files that earlier runs left for the log named
// `base` in the directory `prefix` (empty, or ending in a separator): files
// (no directories, no links) with exactly our naming pattern that no live
// run holds. A live run keeps its own open without delete sharing, so
// deleting it fails; whatever cannot be deleted stays. Nothing here fails
// the attempt.
void SweepLeftovers(const std::string& prefix, const std::string& base) {
  DeleteLeftovers(
      prefix, TempNamePrefix(base) + "*" + kTempSuffix, [&base](const std::string& name) {
        return IsTempName(name, base, kUniqueLength, IsUniqueSuffixChar, kTempSuffix);
      });
}

// The temporary file next to the log, open for writing and deletion without
// any sharing of deletion, and marked for deletion until it replaces the log.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    console_events::TempFileStep step;
    handle.Close();
    if (!marked && !path.empty()) DeleteFileA(path.c_str());
  }

  // Creates a new file of our pattern for the log `base` in `prefix`.
  void Create(const std::string& prefix, const std::string& base) {
    for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
      std::string name = prefix + TempNamePrefix(base) + UniqueSuffix() + kTempSuffix;
      console_events::TempFileStep step;
      HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        handle.Reset(h);
        path = name;
        marked = MarkForDeletion(h, true);
      } else if (GetLastError() != ERROR_FILE_EXISTS) {
        Fail("cannot create a file in", prefix);
      }
    }
    if (!handle.valid()) Fail("cannot create a file in", prefix);
  }

  // Gives the file the name `target` (a full path in the same directory),
  // replacing the file there, in one step; afterwards it is the log.
  void RenameTo(const std::string& target) {
    // The rename takes a path of the system's own namespace: \??\C:\dir\x
    // or \??\UNC\server\share\x.
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(target.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) Fail("cannot replace", target);
    std::string absolute(full, n);
    std::string native = absolute.starts_with("\\\\") ? "\\??\\UNC\\" + absolute.substr(2)
                                                      : "\\??\\" + absolute;
    int wide_length = MultiByteToWideChar(CP_ACP, 0, native.c_str(), -1, nullptr, 0);
    if (wide_length <= 1) Fail("cannot replace", target);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + wide_length * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>((wide_length - 1) * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, native.c_str(), -1, info->FileName, wide_length);

    console_events::TempFileStep step;
    if (marked && !MarkForDeletion(handle.get(), false)) Fail("cannot replace", target);
    if (!SetFileInformationByHandle(handle.get(), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size()))) {
      DWORD error = GetLastError();
      if (marked) MarkForDeletion(handle.get(), true);
      SetLastError(error);
      Fail("cannot replace", target);
    }
    path.clear();  // it is the log now
    marked = false;
    handle.Close();
  }

  Handle handle;
  std::string path;
  bool marked = false;  // deleted by the system when the handle closes
};

// Reads the log in pieces through one buffer, up to the size it had when it
// was opened; ending earlier is a failure.
class HandleSource : public LogSource {
 public:
  HandleSource(HANDLE h, const std::string& path, uint64_t size)
      : h_(h), path_(path), left_(size), buffer_(new char[kChunk]) {}

  std::string_view Next() override {
    if (left_ == 0) return {};
    DWORD want = left_ < kChunk ? static_cast<DWORD>(left_) : static_cast<DWORD>(kChunk);
    DWORD got = 0;
    if (!ReadFile(h_, buffer_.get(), want, &got, nullptr)) Fail("cannot read", path_);
    if (got == 0) throw PlatformError("cannot read the whole of " + path_);
    left_ -= got;
    return std::string_view(buffer_.get(), got);
  }

 private:
  HANDLE h_;
  const std::string& path_;
  uint64_t left_;
  std::unique_ptr<char[]> buffer_;
};

// The rewritten log in its temporary file, waiting to replace the log.
// For a pinned log, `expected` is the pinned file and `recheck` tells
// whether its name still leads there.
class WindowsPendingLog : public PendingLog {
 public:
  WindowsPendingLog(std::unique_ptr<TempFile> temp, std::string target,
                    std::optional<FileKey> expected, std::function<NameChange()> recheck)
      : temp_(std::move(temp)),
        target_(std::move(target)),
        expected_(expected),
        recheck_(std::move(recheck)) {}

  void Replace() override {
    // Nobody else may have the log open: no sharing at all.
    Handle log(CreateFileA(
        target_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | (expected_ ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (!log.valid()) {
      if (expected_ && IsMissing(GetLastError())) throw NameChanged(NameChange::kGone);
      Fail("cannot open", target_);
    }
    RequireDiskFile(log.get(), target_);
    if (expected_) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(log.get(), &info)) Fail("cannot examine", target_);
      if (!(KeyOf(info) == *expected_)) throw NameChanged(NameChange::kReplaced);
    }
    log.Close();
    if (recheck_) {
      if (NameChange change = recheck_(); change != NameChange::kNone)
        throw NameChanged(change);
    }
    temp_->RenameTo(target_);
  }

 private:
  std::unique_ptr<TempFile> temp_;
  std::string target_;
  std::optional<FileKey> expected_;
  std::function<NameChange()> recheck_;
};

// One load attempt on the log at `path` (LogFiles::Prepare). With `expected`
// the log is opened without following a link and must be that file
// (NameChanged otherwise); `recheck` goes to the pending save.
std::unique_ptr<PendingLog> PrepareLog(const std::string& path,
                                       const LogFiles::Rewrite& rewrite,
                                       std::optional<FileKey> expected = std::nullopt,
                                       std::function<NameChange()> recheck = nullptr) {
  // Others may read the log meanwhile, but not write it.
  Handle log(CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_FLAG_SEQUENTIAL_SCAN | (expected ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
      nullptr));
  if (!log.valid()) {
    if (expected && IsMissing(GetLastError())) throw NameChanged(NameChange::kGone);
    Fail("cannot open", path);
  }
  RequireDiskFile(log.get(), path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(log.get(), &info)) Fail("cannot examine", path);
  if (expected && !(KeyOf(info) == *expected)) throw NameChanged(NameChange::kReplaced);
  if (recheck) {
    if (NameChange change = recheck(); change != NameChange::kNone)
      throw NameChanged(change);
  }
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const std::string target = FinalPath(log.get(), path);

  size_t slash = target.find_last_of("\\/");
  std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(prefix.size());
  SweepLeftovers(prefix, base);
  auto temp = std::make_unique<TempFile>();
  temp->Create(prefix, base);

  HandleSource source(log.get(), path, size);
  HandleSink sink(temp->handle.get(), temp->path);
  if (!rewrite(source, sink)) return nullptr;
  sink.Flush();
  if (!FlushFileBuffers(temp->handle.get())) Fail("cannot flush", temp->path);
  const DWORD kept = info.dwFileAttributes &
                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(temp->handle.get(), FileBasicInfo, &basic, sizeof basic);
  return std::make_unique<WindowsPendingLog>(std::move(temp), target, expected,
                                             std::move(recheck));
}

// The directory of `path` (a full path), held open so that it can be neither
// renamed nor removed while the pin lasts; its path as the system resolves it
// goes to `resolved`, ending in a separator.
HANDLE HoldDirectory(const std::string& path, std::string* resolved) {
  size_t slash = path.find_last_of("\\/");
  const std::string directory = path.substr(0, slash + 1);
  // Listing access takes part in the sharing checks (attribute access alone
  // does not), so a rename or removal, which needs delete access, is refused.
  HANDLE h = CreateFileA(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  *resolved = FinalPath(h, directory);
  if (resolved->back() != '\\' && resolved->back() != '/') *resolved += '\\';
  return h;
}

class WindowsPinnedLog : public PinnedLog {
 public:
  WindowsPinnedLog() = default;
  WindowsPinnedLog(const WindowsPinnedLog&) = delete;
  WindowsPinnedLog& operator=(const WindowsPinnedLog&) = delete;

  void RemoveIfEmpty() override {
    // Still the pinned file and still empty. Deleted through the handle that
    // proved it, so nothing else can be deleted.
    Handle file(CreateFileA(target_.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (file.valid() && GetFileInformationByHandle(file.get(), &info) &&
        KeyOf(info) == file_key_ && info.nFileSizeHigh == 0 && info.nFileSizeLow == 0)
      MarkForDeletion(file.get(), true);
  }

  // Pins `path`; fills `attempt`.
  void Pin(const std::string& path, PinAttempt* attempt) {
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return Failed(attempt);
    const std::string absolute(full, n);
    size_t slash = absolute.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 == absolute.size()) {
      attempt->kind = PinAttempt::Kind::kNotAFile;
      return;
    }
    std::string directory;
    name_dir_.Reset(HoldDirectory(absolute, &directory));
    if (!name_dir_.valid()) return Failed(attempt);
    name_ = directory + absolute.substr(slash + 1);

    Handle entry(OpenAttributes(name_, false));
    if (!entry.valid()) {
      if (!IsMissing(GetLastError())) return Failed(attempt);
      target_ = name_;  // nothing there yet
      attempt->kind = PinAttempt::Kind::kPinned;
      return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(entry.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(entry.get(), &info))
      return NotAFile(attempt);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link: the file it leads to is the log, its directory held too.
      link_ = true;
      link_key_ = KeyOf(info);
      Handle file(OpenAttributes(name_, true));
      if (!file.valid()) return Failed(attempt);
      if (GetFileType(file.get()) != FILE_TYPE_DISK ||
          !GetFileInformationByHandle(file.get(), &info))
        return NotAFile(attempt);
      target_ = FinalPath(file.get(), name_);
      std::string ignored;
      target_dir_.Reset(HoldDirectory(target_, &ignored));
    } else {
      target_ = name_;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return NotAFile(attempt);
    existed_ = true;
    file_key_ = KeyOf(info);
    attempt->kind = PinAttempt::Kind::kPinned;
  }

  const std::string& target() const override { return target_; }
  bool existed() const override { return existed_; }

  void Create() override {
    Handle file(
        CreateFileA(target_.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) Fail("cannot create", target_);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) Fail("cannot examine", target_);
    file_key_ = KeyOf(info);
  }

  NameChange Check(LogIdentity* now) override {
    BY_HANDLE_FILE_INFORMATION info;
    Handle entry(OpenAttributes(name_, false));
    if (!entry.valid()) return NameChange::kGone;
    if (!GetFileInformationByHandle(entry.get(), &info)) return NameChange::kGone;
    const bool is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (is_link != link_) return NameChange::kLeadsElsewhere;
    if (link_) {
      if (!(KeyOf(info) == link_key_)) return NameChange::kLeadsElsewhere;
      Handle file(OpenAttributes(name_, true));
      if (!file.valid()) return NameChange::kGone;
      if (FinalPath(file.get(), name_) != target_) return NameChange::kLeadsElsewhere;
      if (!GetFileInformationByHandle(file.get(), &info)) return NameChange::kGone;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !(KeyOf(info) == file_key_))
      return NameChange::kReplaced;
    *now = IdentityOf(info);
    return NameChange::kNone;
  }

  std::unique_ptr<PendingLog> Prepare(const LogFiles::Rewrite& rewrite) override {
    return PrepareLog(target_, rewrite, file_key_, [this] {
      LogIdentity ignored;
      return Check(&ignored);
    });
  }

 private:
  void Failed(PinAttempt* attempt) {
    attempt->kind = PinAttempt::Kind::kFailed;
    attempt->reason = TrimErrorText(SystemErrorText(GetLastError()));
  }
  void NotAFile(PinAttempt* attempt) { attempt->kind = PinAttempt::Kind::kNotAFile; }

  Handle name_dir_;    // the directory of the name
  Handle target_dir_;  // for a link, the directory of the file it leads to
  std::string name_;   // the name, its directory resolved
  std::string target_;
  bool link_ = false;
  FileKey link_key_;
  bool existed_ = false;
  FileKey file_key_;
};

class WindowsLogFiles : public LogFiles {
 public:
  EntryKind Inspect(const std::string& path) override {
    if (path.empty() || HasWildcard(path)) return EntryKind::kMissing;
    if (IsDevicePath(path)) return EntryKind::kOther;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kMissing;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
      return EntryKind::kOther;
    return EntryKind::kRegularFile;
  }

  std::unique_ptr<PendingLog> Prepare(const std::string& path,
                                      const Rewrite& rewrite) override {
    return PrepareLog(path, rewrite);
  }

  std::optional<LogIdentity> Identify(const std::string& path) override {
    if (Inspect(path) != EntryKind::kRegularFile) return std::nullopt;
    // Attributes only, every kind of sharing allowed: no writer is kept out.
    Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::nullopt;
    }
    return IdentityOf(info);
  }

  PinAttempt Pin(const std::string& path) override {
    PinAttempt attempt;
    if (path.empty()) {
      attempt.reason = TrimErrorText(SystemErrorText(ERROR_FILE_NOT_FOUND));
      return attempt;
    }
    if (HasWildcard(path) || IsDevicePath(path)) {
      attempt.kind = PinAttempt::Kind::kNotAFile;
      return attempt;
    }
    auto pin = std::make_unique<WindowsPinnedLog>();
    pin->Pin(path, &attempt);
    if (attempt.kind == PinAttempt::Kind::kPinned) attempt.log = std::move(pin);
    return attempt;
  }
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<WindowsLogFiles>(); }
