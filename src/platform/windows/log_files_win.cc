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
// The temporary file and the sweep of leftovers: temp_file.h; the streams:
// handle_streams.h; the pin: name_pin.h.
//
// A run reaches its log through the pin taken before the utility started:
// the log's directory is held open without delete sharing, so it can be
// neither renamed nor removed meanwhile, and the file's volume serial number
// and file index are noted (for a name that is a link, the link's own too,
// and where it led). Every load and save opens the log without following a
// link and goes on only while it is still that file; the save checks the
// name once more right before the rename.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/error_text.h"
#include "base/temp_name.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/windows/final_path.h"
#include "platform/windows/handle.h"
#include "platform/windows/handle_streams.h"
#include "platform/windows/log_claim_win.h"
#include "platform/windows/log_file_basics.h"
#include "platform/windows/name_pin.h"
#include "platform/windows/temp_file.h"

namespace {

// Throws NameChanged unless the pin's name still leads the same way to the
// pinned file.
void RequireUnchanged(const NamePin& pin) {
  BY_HANDLE_FILE_INFORMATION ignored;
  if (NameChange change = pin.Check(&ignored); change != NameChange::kNone)
    throw NameChanged(change);
}

// Opens the pinned file without following a link, with `access` and
// `share`; NameChanged when the name no longer holds it.
HANDLE OpenPinned(const NamePin& pin, DWORD access, DWORD share, DWORD flags,
                  BY_HANDLE_FILE_INFORMATION* info) {
  const std::string& target = pin.target();
  Handle log(CreateFileA(target.c_str(), access, share, nullptr, OPEN_EXISTING,
                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!log.valid()) {
    if (IsMissing(GetLastError())) throw NameChanged(NameChange::kGone);
    FailLastError("cannot open", target);
  }
  RequireDiskFile(log.get(), target);
  if (!GetFileInformationByHandle(log.get(), info))
    FailLastError("cannot examine", target);
  if (!(KeyOf(*info) == pin.file_key())) throw NameChanged(NameChange::kReplaced);
  return log.Release();
}

// The rewritten log in its temporary file, waiting to replace the pinned
// file.
class WindowsPendingLog : public PendingLog {
 public:
  WindowsPendingLog(std::unique_ptr<TempFile> temp, std::shared_ptr<const NamePin> pin,
                    const LogIdentity& loaded)
      : temp_(std::move(temp)), pin_(std::move(pin)), loaded_(loaded) {}

  std::string Replace() override {
    // Nobody else may have the log open: no sharing at all.
    BY_HANDLE_FILE_INFORMATION info;
    Handle log(
        OpenPinned(*pin_, GENERIC_READ | GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL, &info));
    // Still as it was loaded: nobody wrote it between the load and now.
    if (!(IdentityOf(info) == loaded_)) throw LogWrittenMeanwhile(pin_->target());
    log.Close();
    RequireUnchanged(*pin_);
    temp_->RenameTo(pin_->target());
    return std::string();
  }

 private:
  std::unique_ptr<TempFile> temp_;
  std::shared_ptr<const NamePin> pin_;
  LogIdentity loaded_;
};

// One load attempt on the pinned file (PinnedLog::Prepare).
std::unique_ptr<PendingLog> PreparePinned(
    const std::shared_ptr<const NamePin>& pin,
    const std::shared_ptr<std::string>& removal_failure,
    const LogFiles::Rewrite& rewrite) {
  const std::string& target = pin->target();
  // Others may read the log meanwhile, but not write it.
  BY_HANDLE_FILE_INFORMATION info;
  Handle log(
      OpenPinned(*pin, GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN, &info));
  RequireUnchanged(*pin);
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;

  size_t slash = target.find_last_of("\\/");
  std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(prefix.size());
  SweepLeftovers(prefix, base);
  auto temp = std::make_unique<TempFile>(removal_failure);
  temp->Create(prefix, base);

  HandleSource source(log.get(), target, size);
  HandleSink sink(temp->handle.get(), temp->path);
  if (!rewrite(source, sink)) return nullptr;
  sink.Flush();
  if (!FlushFileBuffers(temp->handle.get())) FailLastError("cannot flush", temp->path);
  const DWORD kept = info.dwFileAttributes &
                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(temp->handle.get(), FileBasicInfo, &basic, sizeof basic);
  return std::make_unique<WindowsPendingLog>(std::move(temp), pin, IdentityOf(info));
}

class WindowsPinnedLog : public PinnedLog {
 public:
  explicit WindowsPinnedLog(std::shared_ptr<NamePin> pin) : pin_(std::move(pin)) {}
  WindowsPinnedLog(const WindowsPinnedLog&) = delete;
  WindowsPinnedLog& operator=(const WindowsPinnedLog&) = delete;

  const std::string& target() const override { return pin_->target(); }
  bool existed() const override { return pin_->existed(); }

  void Create() override {
    const std::string& target = pin_->target();
    Handle file(CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (!file.valid()) FailLastError("cannot create", target);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info))
      FailLastError("cannot examine", target);
    pin_->SetFile(KeyOf(info));
  }

  void RemoveIfEmpty() override {
    // Still the pinned file and still empty. Deleted through the handle that
    // proved it, so nothing else can be deleted.
    Handle file(CreateFileA(pin_->target().c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (file.valid() && GetFileInformationByHandle(file.get(), &info) &&
        KeyOf(info) == pin_->file_key() && info.nFileSizeHigh == 0 &&
        info.nFileSizeLow == 0)
      MarkForDeletion(file.get(), true);
  }

  NameChange Check(LogIdentity* now) override {
    BY_HANDLE_FILE_INFORMATION info;
    NameChange change = pin_->Check(&info);
    if (change == NameChange::kNone) *now = IdentityOf(info);
    return change;
  }

  std::unique_ptr<PendingLog> Prepare(const LogFiles::Rewrite& rewrite) override {
    return PreparePinned(pin_, removal_failure_, rewrite);
  }

  Result<ClaimOutcome> Claim(ClaimReport /*report*/) override {
    return ClaimBeside(*pin_);
  }

  std::string RemoveTemporary() override {
    std::string line = *removal_failure_;
    removal_failure_->clear();
    return line;
  }

 private:
  std::shared_ptr<NamePin> pin_;
  // Where a temporary file of this log that could not be removed is named.
  std::shared_ptr<std::string> removal_failure_ = std::make_shared<std::string>();
};

class WindowsLogFiles : public LogFiles {
 public:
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
    auto pin = std::make_shared<NamePin>();
    pin->Pin(path, &attempt);
    if (attempt.kind == PinAttempt::Kind::kPinned)
      attempt.log = std::make_unique<WindowsPinnedLog>(std::move(pin));
    return attempt;
  }
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<WindowsLogFiles>(); }
