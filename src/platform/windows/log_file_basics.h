#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/log_files.h"

// What the log's files on Windows share: failures in the system's words,
// what tells one file from another, and how a file is looked at.

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The Failure of the last error: the reason "held by another process" for a
// sharing or lock violation, else the system's text.
Failure LastErrorFailure();

// Names that Windows gives to devices in every directory (NUL, CON, COM1,
// ...), whatever extension follows, and paths into the device namespace.
bool IsDevicePath(const std::string& path);

bool HasWildcard(const std::string& path);

// Done when `h` is a file on a disk, not a directory; otherwise a Failure
// naming `path`, or the system's reason when that cannot be looked at.
Result<> RequireDiskFile(HANDLE h, const std::string& path);

// What tells one file from another: the volume serial number and the file
// index.
struct FileKey {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileKey&) const = default;
};

FileKey KeyOf(const BY_HANDLE_FILE_INFORMATION& info);

LogIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

// Opens `path` for its attributes only, every kind of sharing allowed, the
// entry itself when it is a link (`follow` false) or where it leads.
HANDLE OpenAttributes(const std::string& path, bool follow);

bool IsMissing(DWORD error);

// Marks the open file for deletion when its last handle closes, or takes
// the mark back. False when the system refuses.
bool MarkForDeletion(HANDLE h, bool remove);
