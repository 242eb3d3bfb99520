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
#include "platform/process.h"
#include "platform/windows/final_path.h"
#include "platform/windows/handle.h"
#include "platform/windows/handle_streams.h"
#include "platform/windows/log_claim_win.h"
#include "platform/windows/log_file_basics.h"
#include "platform/windows/name_pin.h"
#include "platform/windows/temp_file.h"

namespace {

// Opens the pinned file without following a link, with `access` and
// `share`, into `log`; a change of the name when it no longer holds that
// file (kNone: opened).
Result<NameChange> OpenPinned(const NamePin& pin, DWORD access, DWORD share, DWORD flags,
                              Handle* log, BY_HANDLE_FILE_INFORMATION* info) {
  const std::string& target = pin.target();
  log->Reset(CreateFileA(target.c_str(), access, share, nullptr, OPEN_EXISTING,
                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!log->valid()) {
    if (IsMissing(GetLastError())) return NameChange::kGone;
    return LastErrorFailure();
  }
  if (Result<> disk = RequireDiskFile(log->get(), target); !disk.ok())
    return Fail(disk.reason());
  if (!GetFileInformationByHandle(log->get(), info)) return LastErrorFailure();
  if (!(KeyOf(*info) == pin.file_key())) return NameChange::kReplaced;
  return NameChange::kNone;
}

// The save that found the name changed.
SaveOutcome NameChangedAt(NameChange change) {
  SaveOutcome found;
  found.kind = SaveOutcome::Kind::kNameChanged;
  found.change = change;
  return found;
}

// The rewritten log in its temporary file, waiting to replace the pinned
// file.
class WindowsPendingLog : public PendingLog {
 public:
  WindowsPendingLog(std::unique_ptr<TempFile> temp, std::shared_ptr<const NamePin> pin,
                    const LogIdentity& loaded)
      : temp_(std::move(temp)), pin_(std::move(pin)), loaded_(loaded) {}

  Result<SaveOutcome> Replace() override {
    // An earlier rename that answered an error may have been done after all.
    Result<bool> done = temp_->TookPlace(pin_->target());
    if (!done.ok()) return Fail(done.reason());
    if (*done) return SaveOutcome{};
    // Nobody else may have the log open: no sharing at all.
    BY_HANDLE_FILE_INFORMATION info;
    Handle log;
    Result<NameChange> opened = OpenPinned(*pin_, GENERIC_READ | GENERIC_WRITE, 0,
                                           FILE_ATTRIBUTE_NORMAL, &log, &info);
    if (!opened.ok()) return Fail(opened.reason());
    if (*opened != NameChange::kNone) return NameChangedAt(*opened);
    // Still as it was loaded: nobody wrote it between the load and now.
    if (!(IdentityOf(info) == loaded_)) {
      SaveOutcome found;
      found.kind = SaveOutcome::Kind::kWrittenMeanwhile;
      return found;
    }
    log.Close();
    BY_HANDLE_FILE_INFORMATION ignored;
    Result<NameChange> now = pin_->Check(&ignored);
    if (!now.ok()) return Fail(now.reason());
    if (*now != NameChange::kNone) return NameChangedAt(*now);
    if (Result<> renamed = temp_->RenameTo(pin_->target()); !renamed.ok())
      return Fail(renamed.reason());
    return SaveOutcome{};
  }

 private:
  std::unique_ptr<TempFile> temp_;
  std::shared_ptr<const NamePin> pin_;
  LogIdentity loaded_;
};

LoadOutcome Loaded(LoadOutcome::Kind kind, NameChange change = NameChange::kNone) {
  LoadOutcome found;
  found.kind = kind;
  found.change = change;
  return found;
}

// The new content of the log open as `log` (`info`) in a new temporary
// file next to `target`, flushed to disk; none when there is nothing to save.
Result<std::unique_ptr<TempFile>> WriteTemporary(
    HANDLE log, const BY_HANDLE_FILE_INFORMATION& info, const std::string& target,
    const std::shared_ptr<Result<>>& removal_failure, const LogFiles::Rewrite& rewrite) {
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  size_t slash = target.find_last_of("\\/");
  std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(prefix.size());
  SweepLeftovers(prefix, base);
  auto temp = std::make_unique<TempFile>(removal_failure);
  if (Result<> made = temp->Create(prefix, base); !made.ok()) return Fail(made.reason());

  HandleSource source(log, target, size);
  HandleSink sink(temp->handle.get());
  const bool to_save = rewrite(source, sink);
  if (!source.state().ok()) return Fail(source.state().reason());
  if (Result<> written = sink.Flush(); !written.ok()) return Fail(written.reason());
  if (!to_save) return std::unique_ptr<TempFile>();
  if (!FlushFileBuffers(temp->handle.get())) return LastErrorFailure();
  return temp;
}

// One load attempt on the pinned file (PinnedLog::Prepare).
Result<LoadOutcome> PreparePinned(const std::shared_ptr<const NamePin>& pin,
                                  const std::shared_ptr<Result<>>& removal_failure,
                                  const LogFiles::Rewrite& rewrite) {
  // Others may read the log meanwhile, but not write it.
  BY_HANDLE_FILE_INFORMATION info;
  Handle log;
  Result<NameChange> opened = OpenPinned(*pin, GENERIC_READ, FILE_SHARE_READ,
                                         FILE_FLAG_SEQUENTIAL_SCAN, &log, &info);
  if (!opened.ok()) return Fail(opened.reason());
  if (*opened != NameChange::kNone)
    return Loaded(LoadOutcome::Kind::kNameChanged, *opened);
  BY_HANDLE_FILE_INFORMATION ignored;
  Result<NameChange> now = pin->Check(&ignored);
  if (!now.ok()) return Fail(now.reason());
  if (*now != NameChange::kNone) return Loaded(LoadOutcome::Kind::kNameChanged, *now);

  Result<std::unique_ptr<TempFile>> temp =
      WriteTemporary(log.get(), info, pin->target(), removal_failure, rewrite);
  if (!temp.ok()) return Fail(temp.reason());
  if (!*temp) return Loaded(LoadOutcome::Kind::kNothingToSave);
  const DWORD kept = info.dwFileAttributes &
                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle((*temp)->handle.get(), FileBasicInfo, &basic,
                                  sizeof basic))
    return LastErrorFailure();
  LoadOutcome loaded = Loaded(LoadOutcome::Kind::kLoaded);
  loaded.pending =
      std::make_unique<WindowsPendingLog>(std::move(*temp), pin, IdentityOf(info));
  return loaded;
}

class WindowsPinnedLog : public PinnedLog {
 public:
  explicit WindowsPinnedLog(std::shared_ptr<NamePin> pin) : pin_(std::move(pin)) {}
  WindowsPinnedLog(const WindowsPinnedLog&) = delete;
  WindowsPinnedLog& operator=(const WindowsPinnedLog&) = delete;

  const std::string& target() const override { return pin_->target(); }
  bool existed() const override { return pin_->existed(); }

  Result<> Create() override {
    const std::string& target = pin_->target();
    Handle file(CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (!file.valid()) return LastErrorFailure();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return LastErrorFailure();
    pin_->SetFile(KeyOf(info));
    return {};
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

  Result<NameChange> Check(LogIdentity* now) override {
    BY_HANDLE_FILE_INFORMATION info;
    Result<NameChange> change = pin_->Check(&info);
    if (change.ok() && *change == NameChange::kNone) *now = IdentityOf(info);
    return change;
  }

  Result<LoadOutcome> Prepare(const LogFiles::Rewrite& rewrite) override {
    return PreparePinned(pin_, removal_failure_, rewrite);
  }

  Result<ClaimOutcome> Claim(ClaimReport /*report*/) override {
    return ClaimBeside(*pin_);
  }

  Result<> RemoveTemporary() override {
    Result<> removed = *removal_failure_;
    *removal_failure_ = Result<>();
    return removed;
  }

 private:
  std::shared_ptr<NamePin> pin_;
  // Where a temporary file of this log that could not be removed is named.
  std::shared_ptr<Result<>> removal_failure_ = std::make_shared<Result<>>();
};

class WindowsLogFiles : public LogFiles {
 public:
  Result<PinOutcome> Pin(const std::string& path) override {
    if (path.empty()) return Fail(TrimErrorText(SystemErrorText(ERROR_FILE_NOT_FOUND)));
    if (HasWildcard(path) || IsDevicePath(path)) {
      PinOutcome not_a_file;
      not_a_file.kind = PinOutcome::Kind::kNotAFile;
      return not_a_file;
    }
    auto pin = std::make_shared<NamePin>();
    Result<PinOutcome> pinned = pin->Pin(path);
    if (pinned.ok() && pinned->kind == PinOutcome::Kind::kPinned)
      pinned->log = std::make_unique<WindowsPinnedLog>(std::move(pin));
    return pinned;
  }
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<WindowsLogFiles>(); }
