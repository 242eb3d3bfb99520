// Claims on Windows: a claim file next to the log, in the directory the pin
// holds, open for reading and writing with others allowed to read only, so
// that a second run's claim fails with a sharing violation, and marked for
// deletion on close, so that the system removes it when its last handle
// closes: the utility inherits one, so the claim holds until both this
// program and the utility have ended in any way. It holds the holders'
// process ids in decimal, one a line (this program, then the utility), which
// a refused run reads with an open that shares everything.
//
// Every open of the claim file goes by its name relative to the directory
// handle that the pin holds (NtCreateFile's root directory), as the POSIX
// claim does with its *at calls: the log's path is never looked up again.
// No open follows a link at that name: each opens a reparse point itself
// (FILE_OPEN_REPARSE_POINT).
//
// A claim file that survives its owner (a power loss) is opened by the next
// run like a new one and goes when that run ends. One with a second name (a
// hard link), or a reparse point (a symbolic link, a junction), is never
// written: nobody holds it (the open would have failed), so its handle
// closes at once, which deletes this name (the link itself) only, and the
// claim is made anew. Where the system follows a link whatever the open
// asks (wine follows its host's symbolic links), the handle is the file
// the link leads to, which answers to that file's name: the claim then
// fails naming it and writes nothing. The name is looked at before the
// claim's own open, whose closing removes what it opened, so that such a
// file is not removed either (only a link put there between the two is).

#include "platform/windows/log_claim_win.h"

#include <windows.h>
#include <winternl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_text.h"
#include "base/holder_list.h"
#include "base/result.h"
#include "base/temp_name.h"
#include "base/text_format.h"
#include "platform/log_claim.h"
#include "platform/platform_texts.h"
#include "platform/platform_texts.h"
#include "platform/process.h"
#include "platform/windows/final_path.h"
#include "platform/windows/handle.h"
#include "platform/windows/log_file_basics.h"
#include "platform/windows/name_room.h"
#include "platform/windows/windows_texts.h"
#include "platform/windows/write_fully.h"

namespace {

// How often a claim is tried again while the claim file changes hands: a
// file whose last holder is closing it refuses every open for a moment.
constexpr int kClaimAttempts = 50;
constexpr DWORD kPauseMs = 20;

bool IsAlive(unsigned long pid) {
  Handle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return process.valid() && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The first process id in a held claim file whose process still lives; 0
// when there is none (the holder may not have written it yet).
unsigned long HolderOf(HANDLE claim) {
  char text[kHoldersReadSize];
  DWORD got = 0;
  if (!ReadFile(claim, text, sizeof text, &got, nullptr)) return 0;
  return FirstRunningHolder(std::string_view(text, got), IsAlive);
}

// Appends "PID\n" to the claim file. When the line cannot be written whole,
// the file is cut back to what it held, so that no part of a number is ever
// read as a holder; false (GetLastError() set) then.
bool AppendHolder(HANDLE claim, unsigned long pid) {
  LARGE_INTEGER none = {}, end = {};
  if (!SetFilePointerEx(claim, none, &end, FILE_END)) return false;
  if (WriteFully(claim, HolderLine(pid))) return true;
  const DWORD error = GetLastError();
  if (SetFilePointerEx(claim, end, nullptr, FILE_BEGIN)) SetEndOfFile(claim);
  SetLastError(error);
  return false;
}

class WindowsLogClaim : public LogClaim {
 public:
  explicit WindowsLogClaim(HANDLE h) : file_(h) {}

  NativeHandle inherited() const override {
    return reinterpret_cast<NativeHandle>(file_.get());
  }
  void AddHolder(unsigned long pid) override { AppendHolder(file_.get(), pid); }

 private:
  Handle file_;  // closing its last copy deletes the claim file
};

Failure Failed(DWORD error) { return Fail(TrimErrorText(SystemErrorText(error))); }

// `name`, a name in the ANSI code page as the system's ANSI calls read it,
// in UTF-16; false (GetLastError() set) when it has no such form that gives
// back the same bytes.
bool WideName(const std::string& name, std::wstring* wide) {
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide->assign(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide->data(),
                          length) != length)
    return false;
  std::string back(name.size() * 2 + 2, '\0');
  const int back_length =
      WideCharToMultiByte(CP_ACP, 0, wide->data(), length, back.data(),
                          static_cast<int>(back.size()), nullptr, nullptr);
  if (back_length <= 0 || back.compare(0, back_length, name) != 0 ||
      static_cast<size_t>(back_length) != name.size()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  return true;
}

// Opens the file `name` in the held directory `dir` as CreateFileA would
// open it by path (synchronous, not a directory, letter case ignored; not
// inherited), a reparse point at the name itself: `access` and `share` as
// there, `disposition` and `options` in the system's own terms.
// INVALID_HANDLE_VALUE with GetLastError() set to the error CreateFileA
// would give when it fails.
HANDLE OpenInDirectory(HANDLE dir, const std::wstring& name, ACCESS_MASK access,
                       ULONG share, ULONG disposition, ULONG options) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE h = nullptr;
  const NTSTATUS status =
      NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io,
                   nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE |
                       FILE_OPEN_REPARSE_POINT,
                   nullptr, 0);
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// The claim file `name` in the held directory `dir`, for this run:
// readable and writable by it alone, removed when its last handle closes.
HANDLE OpenClaimFile(HANDLE dir, const std::wstring& name) {
  return OpenInDirectory(dir, name, GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ, FILE_OPEN_IF, FILE_DELETE_ON_CLOSE);
}

// The longest path the system gives a file, in UTF-16 units.
constexpr size_t kLongestPath = 32768;

// `text` in the ANSI code page, as the program's other texts are.
std::string AnsiText(std::wstring_view text) {
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, ansi.data(), length, nullptr,
                      nullptr);
  return ansi;
}

// Where the file open as `h` answers to another name than `name` (the
// claim file's): the path of the file it is, which a link at `name` that
// the system followed leads to. None where it answers to `name`, and where
// the system gives no name (wine gives none for a file in a directory moved
// since it was held).
std::optional<std::string> ElsewhereThan(HANDLE h, const std::wstring& name) {
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + kLongestPath * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(h, FileNameInfo, info,
                                    static_cast<DWORD>(buffer.size())))
    return std::nullopt;
  const std::wstring_view path(info->FileName, info->FileNameLength / sizeof(wchar_t));
  const std::wstring_view last = path.substr(path.find_last_of(L'\\') + 1);
  if (CompareStringOrdinal(last.data(), static_cast<int>(last.size()), name.data(),
                           static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
    return std::nullopt;
  return FinalPath(h, AnsiText(path));
}

// Where the claim file's name `name` in `dir` leads to another file (a link
// that the system follows whatever the open asks): that file's path. Looked
// at without writing or removing anything; none where the name cannot be
// looked at (the claim's own open answers that).
std::optional<std::string> LeadsElsewhere(HANDLE dir, const std::wstring& name) {
  Handle file(OpenInDirectory(dir, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0));
  if (!file.valid()) return std::nullopt;
  return ElsewhereThan(file.get(), name);
}

// The claim file `shown` leads to the file `other`.
Failure LeadsTo(const std::string& shown, const std::string& other) {
  return Fail(FormatText(kClaimFileLeadsElsewhereReason, {shown, other}));
}

// The claim is ours once the file at the claim file's name `name` (shown as
// `shown`) is a plain file of one name: our process id goes in, for a run
// that finds the claim held; a leftover's content goes first. None when
// the file has more names or is a reparse point (closed: this name, the
// link itself, goes) or cannot be looked at (`*error`): the attempt is
// tried again. A file that answers to another name (a link put at the name
// since it was looked at, which the system followed) fails the claim
// unwritten.
std::optional<Result<ClaimOutcome>> TakeOver(HANDLE h, const std::wstring& name,
                                             const std::string& shown, DWORD* error) {
  auto claim = std::make_unique<WindowsLogClaim>(h);
  // (Only the names asked for: the system needs no path for that, which
  // under wine a file in a directory moved since it was held has none of.)
  FILE_STANDARD_INFO info;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) ||
      !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
    *error = GetLastError();
    return std::nullopt;
  }
  if (info.NumberOfLinks > 1 || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *error = 0;  // nothing failed: the file is not one to write
    return std::nullopt;
  }
  if (std::optional<std::string> other = ElsewhereThan(h, name))
    return LeadsTo(shown, *other);
  if (!SetEndOfFile(h) || !AppendHolder(h, GetCurrentProcessId()))
    return Failed(GetLastError());
  ClaimOutcome claimed;
  claimed.kind = ClaimOutcome::Kind::kClaimed;
  claimed.claim = std::move(claim);
  return Result<ClaimOutcome>(std::move(claimed));
}

// Another run holds the claim file `name` in `dir`: that run, named by the
// file where it can be read. None when the file went meanwhile.
std::optional<ClaimOutcome> HeldByOther(HANDLE dir, const std::wstring& name) {
  Handle held(OpenInDirectory(dir, name, GENERIC_READ, kShareAll, FILE_OPEN, 0));
  if (!held.valid()) return std::nullopt;  // let go meanwhile, or going
  ClaimOutcome held_by_other;
  held_by_other.kind = ClaimOutcome::Kind::kHeld;
  held_by_other.holder = HolderOf(held.get());
  return held_by_other;
}

}  // namespace

Result<ClaimOutcome> ClaimBeside(const NamePin& pin) {
  // The pin's target: the last name, beside which the claim file goes in
  // the directory the pin holds (whose resolved path sets the room for it).
  const std::string& resolved = pin.target();
  size_t slash = resolved.find_last_of("\\/");
  if (slash == std::string::npos) return Failed(ERROR_INVALID_NAME);
  const std::string directory = resolved.substr(0, slash + 1);
  const std::string shown =
      directory + ClaimFileName(resolved.substr(slash + 1), NameRoom(directory));
  std::wstring name;
  if (!WideName(shown.substr(directory.size()), &name)) return Failed(GetLastError());

  // (None for a link whose target's directory could not be held: no claim
  // is made by a path instead.)
  const HANDLE dir = pin.target_dir();
  if (dir == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);

  DWORD error = 0;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    if (attempt > 0) Sleep(kPauseMs);
    if (std::optional<std::string> other = LeadsElsewhere(dir, name))
      return LeadsTo(shown, *other);
    HANDLE h = OpenClaimFile(dir, name);
    if (h != INVALID_HANDLE_VALUE) {
      if (std::optional<Result<ClaimOutcome>> taken = TakeOver(h, name, shown, &error))
        return std::move(*taken);
      continue;
    }
    error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      if (std::optional<ClaimOutcome> held = HeldByOther(dir, name))
        return std::move(*held);
      continue;
    }
    // A claim file whose last holder is closing it refuses every open
    // with "access denied" until it is gone.
    if (error != ERROR_ACCESS_DENIED) break;
  }
  // Every attempt found a file that is not to be written (more names, a
  // link), and the system had nothing to say.
  if (error == 0) return Fail(FormatText(kClaimKeptChangingHandsReason, {shown}));
  return Failed(error);
}
