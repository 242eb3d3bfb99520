// The wrappers the import table points at (fault_injector.h): each counts
// its call, fails it or lets it through to the function the table held.

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <string>

#include "fault_injector.h"
#include "import_table.h"

namespace {

// The functions the table held, by name.
#define REAL(ret, name, ...) ret(WINAPI* real_##name)(__VA_ARGS__) = nullptr;
// Each pointer is null until PatchFileCalls fills it through kPatches. A wrapper is reached only
// through a patched entry, so its own pointer is set by then; real_CloseHandle is also called by
// the open wrappers, and for that reason too it must not be null.
REAL(HANDLE, CreateFileA, LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
     HANDLE)
REAL(HANDLE, CreateFileW, LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
     HANDLE)
REAL(NTSTATUS, NtCreateFile, PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
     PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG)
REAL(BOOL, ReadFile, HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)
REAL(BOOL, WriteFile, HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)
REAL(BOOL, FlushFileBuffers, HANDLE)
REAL(BOOL, SetFileInformationByHandle, HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
REAL(BOOL, GetFileInformationByHandle, HANDLE, LPBY_HANDLE_FILE_INFORMATION)
REAL(BOOL, GetFileInformationByHandleEx, HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
REAL(DWORD, GetFileType, HANDLE)
REAL(BOOL, GetFileSizeEx, HANDLE, PLARGE_INTEGER)
REAL(DWORD, GetFileAttributesA, LPCSTR)
REAL(DWORD, GetFileAttributesW, LPCWSTR)
REAL(BOOL, SetFileAttributesA, LPCSTR, DWORD)
REAL(BOOL, SetFileAttributesW, LPCWSTR, DWORD)
REAL(BOOL, MoveFileExA, LPCSTR, LPCSTR, DWORD)
REAL(BOOL, MoveFileExW, LPCWSTR, LPCWSTR, DWORD)
REAL(BOOL, ReplaceFileA, LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID)
REAL(BOOL, ReplaceFileW, LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID)
REAL(BOOL, DeleteFileA, LPCSTR)
REAL(BOOL, DeleteFileW, LPCWSTR)
REAL(BOOL, SetEndOfFile, HANDLE)
REAL(BOOL, SetFilePointerEx, HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD)
REAL(BOOL, CloseHandle, HANDLE)
REAL(HANDLE, FindFirstFileA, LPCSTR, LPWIN32_FIND_DATAA)
REAL(BOOL, FindNextFileA, HANDLE, LPWIN32_FIND_DATAA)
REAL(BOOL, FindClose, HANDLE)
REAL(DWORD, GetFinalPathNameByHandleA, HANDLE, LPSTR, DWORD, DWORD)
REAL(DWORD, GetFullPathNameA, LPCSTR, DWORD, LPSTR, LPSTR*)
REAL(BOOL, GetExitCodeProcess, HANDLE, LPDWORD)
#undef REAL

std::string WideLastPart(LPCWSTR path) {
  // A null path is counted under the empty name, while the wrappers still hand the null itself to
  // the real function.
  return path ? LastPart(NarrowName(path, wcslen(path))) : "";
}

// The end of a wrapper: `result` of the call that was made, or the
// verdict's error and `failed` where it says so.
template <typename T>
T Finish(const Verdict& verdict, T result, T failed) {
  // The real call has already been made when this runs, because it is an argument. On the plain
  // path nothing here touches the last error, so the program sees the one the real call left. Both
  // values must have the same type T, hence the casts at some callers.
  AfterCall(verdict);
  if (verdict.action != FaultAction::kFailAfter) return result;
  SetLastError(verdict.error);
  return failed;
}

// A call on a handle: counted only when the program opened it as a file.
Verdict CountOn(CallKind kind, HANDLE h) {
  std::string name;
  // An unknown handle, such as standard output, gets the default verdict with kNone: the call goes
  // through untouched and is neither counted nor traced.
  if (!HandleName(h, &name)) return Verdict();
  return CountCall(kind, name);
}

// Whether the verdict fails the call without making it (the error set).
bool FailsBefore(const Verdict& verdict) {
  // Only kFail stops the call here. Kill and pause have already happened in CountCall, while
  // kShort, kFailAfter and kKillAfter all need the call to be made.
  if (verdict.action != FaultAction::kFail) return false;
  SetLastError(verdict.error);
  return true;
}

// -- opening --------------------------------------------------------------

HANDLE Opened(const Verdict& verdict, HANDLE h, const std::string& name) {
  // Remembered even while the injector is not armed, so later calls on this handle can be counted
  // by name.
  if (h != INVALID_HANDLE_VALUE) RememberHandle(h, name);
  // The program is about to get INVALID_HANDLE_VALUE and could never close the handle itself, so
  // it is closed here. It is forgotten first, because once closed its value may be given to
  // another thread's open, whose new name would then be erased. Finish sets the error last, after
  // anything the close may have changed.
  if (verdict.action == FaultAction::kFailAfter && h != INVALID_HANDLE_VALUE) {
    ForgetHandle(h);
    real_CloseHandle(h);
  }
  return Finish(verdict, h, INVALID_HANDLE_VALUE);
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition,
                              DWORD flags, HANDLE model) {
  // The same name serves for the count and for the handle, so an open and the later reads, writes
  // and close of that file are traced alike.
  const std::string name = LastPart(path ? path : "");
  Verdict verdict = CountCall(CallKind::kOpen, name);
  if (FailsBefore(verdict)) return INVALID_HANDLE_VALUE;
  return Opened(
      verdict, real_CreateFileA(path, access, share, security, disposition, flags, model),
      name);
}

HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition,
                              DWORD flags, HANDLE model) {
  const std::string name = WideLastPart(path);
  Verdict verdict = CountCall(CallKind::kOpen, name);
  if (FailsBefore(verdict)) return INVALID_HANDLE_VALUE;
  return Opened(
      verdict, real_CreateFileW(path, access, share, security, disposition, flags, model),
      name);
}

NTSTATUS NTAPI FakeNtCreateFile(PHANDLE h, ACCESS_MASK access,
                                POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER size, ULONG file_attributes, ULONG share,
                                ULONG disposition, ULONG options, PVOID ea,
                                ULONG ea_length) {
  std::string name;
  // Length is in bytes and the buffer need not end in a null, so the length is divided and passed
  // on: 20 bytes are 10 characters. Only the last part is kept, which makes an NT path and a Win32
  // path to one file count under the same name.
  if (attributes && attributes->ObjectName)
    name = LastPart(NarrowName(attributes->ObjectName->Buffer,
                               attributes->ObjectName->Length / sizeof(wchar_t)));
  Verdict verdict = CountCall(CallKind::kOpen, name);
  // This function answers with an NTSTATUS instead of the last error, so FailsBefore and Finish do
  // not fit; the verdict's status is returned directly.
  if (verdict.action == FaultAction::kFail) return verdict.status;
  NTSTATUS status = real_NtCreateFile(h, access, attributes, io, size, file_attributes,
                                      share, disposition, options, ea, ea_length);
  // `*h` holds a handle only when the call succeeded, so it must not be read before this test.
  if (NT_SUCCESS(status)) RememberHandle(*h, name);
  if (verdict.action == FaultAction::kFailAfter && NT_SUCCESS(status)) {
    ForgetHandle(*h);
    real_CloseHandle(*h);
    status = verdict.status;
  }
  AfterCall(verdict);
  return status;
}

// -- reading and writing --------------------------------------------------

BOOL WINAPI FakeReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD got,
                         LPOVERLAPPED overlapped) {
  Verdict verdict = CountOn(CallKind::kRead, h);
  if (FailsBefore(verdict)) return FALSE;
  // Half the size, but at least one byte: 10 becomes 5, 3 becomes 1, and 1 stays 1. Zero also
  // stays zero. The call still succeeds and reports the smaller count, so the caller has to loop
  // to get the rest.
  if (verdict.action == FaultAction::kShort && size > 1) size /= 2;
  // With kFailAfter the buffer, the count and the file position have all changed although the
  // answer is FALSE.
  return Finish(verdict, real_ReadFile(h, buffer, size, got, overlapped), FALSE);
}

BOOL WINAPI FakeWriteFile(HANDLE h, LPCVOID bytes, DWORD size, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  Verdict verdict = CountOn(CallKind::kWrite, h);
  if (FailsBefore(verdict)) return FALSE;
  // Cut as in FakeReadFile. The answer is a success with a smaller `*written`, so a program that
  // checks only the return value misses the lost half.
  if (verdict.action == FaultAction::kShort && size > 1) size /= 2;
  // With kFailAfter the bytes have been handed to the file although the program is told the write
  // failed.
  return Finish(verdict, real_WriteFile(h, bytes, size, written, overlapped), FALSE);
}

BOOL WINAPI FakeFlushFileBuffers(HANDLE h) {
  Verdict verdict = CountOn(CallKind::kFlush, h);
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_FlushFileBuffers(h), FALSE);
}

// -- information ----------------------------------------------------------

CallKind SetInfoKind(FILE_INFO_BY_HANDLE_CLASS what) {
  // Switching on an int lets the named classes and the two plain numbers stand side by side as
  // cases.
  switch (static_cast<int>(what)) {
    case FileRenameInfo:
    case 22:  // FileRenameInfoEx
      return CallKind::kRename;
    case FileDispositionInfo:
    case 21:  // FileDispositionInfoEx
      return CallKind::kDispose;
    case FileEndOfFileInfo:
    case FileAllocationInfo:
      return CallKind::kTruncate;
    default:
      // Every class not listed above lands here, not only FileBasicInfo.
      return CallKind::kAttributes;
  }
}

BOOL WINAPI FakeSetFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what,
                                           LPVOID info, DWORD size) {
  // The name is the one the handle was opened with. A rename through the handle does not update
  // it, so later calls on this handle still count under the old name, and the new name inside
  // `info` is not looked at.
  Verdict verdict = CountOn(SetInfoKind(what), h);
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_SetFileInformationByHandle(h, what, info, size), FALSE);
}

BOOL WINAPI FakeGetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  Verdict verdict = CountOn(CallKind::kStat, h);
  if (FailsBefore(verdict)) return FALSE;
  // With kFailAfter `info` has been filled in although the answer is FALSE.
  return Finish(verdict, real_GetFileInformationByHandle(h, info), FALSE);
}

BOOL WINAPI FakeGetFileInformationByHandleEx(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what,
                                             LPVOID info, DWORD size) {
  Verdict verdict = CountOn(CallKind::kStat, h);
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_GetFileInformationByHandleEx(h, what, info, size), FALSE);
}

DWORD WINAPI FakeGetFileType(HANDLE h) {
  Verdict verdict = CountOn(CallKind::kStat, h);
  // FILE_TYPE_UNKNOWN can also be a genuine answer, so the program can tell a failure only by the
  // last error, which FailsBefore has just set.
  if (FailsBefore(verdict)) return FILE_TYPE_UNKNOWN;
  // The cast gives both arguments the type DWORD, without which Finish could not deduce T.
  return Finish(verdict, real_GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
}

BOOL WINAPI FakeGetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  Verdict verdict = CountOn(CallKind::kStat, h);
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_GetFileSizeEx(h, size), FALSE);
}

DWORD WINAPI FakeGetFileAttributesA(LPCSTR path) {
  Verdict verdict = CountCall(CallKind::kStat, LastPart(path ? path : ""));
  // The same value is returned for a file that does not exist, but kErrors has no not-found error,
  // so a program that reads the last error can tell the two apart.
  if (FailsBefore(verdict)) return INVALID_FILE_ATTRIBUTES;
  return Finish(verdict, real_GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
}

DWORD WINAPI FakeGetFileAttributesW(LPCWSTR path) {
  Verdict verdict = CountCall(CallKind::kStat, WideLastPart(path));
  if (FailsBefore(verdict)) return INVALID_FILE_ATTRIBUTES;
  return Finish(verdict, real_GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
}

BOOL WINAPI FakeSetFileAttributesA(LPCSTR path, DWORD attributes) {
  // Shares its count with FakeSetFileInformationByHandle's default case: if a call there was the
  // first of this kind, this one is the second.
  Verdict verdict = CountCall(CallKind::kAttributes, LastPart(path ? path : ""));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_SetFileAttributesA(path, attributes), FALSE);
}

BOOL WINAPI FakeSetFileAttributesW(LPCWSTR path, DWORD attributes) {
  Verdict verdict = CountCall(CallKind::kAttributes, WideLastPart(path));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_SetFileAttributesW(path, attributes), FALSE);
}

DWORD WINAPI FakeGetFinalPathNameByHandleA(HANDLE h, LPSTR buffer, DWORD size,
                                           DWORD flags) {
  Verdict verdict = CountOn(CallKind::kFinalPath, h);
  // Zero is the failing answer, since a success returns a length. The buffer is left untouched.
  if (FailsBefore(verdict)) return 0;
  return Finish(verdict, real_GetFinalPathNameByHandleA(h, buffer, size, flags),
                DWORD{0});
}

DWORD WINAPI FakeGetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* part) {
  Verdict verdict = CountCall(CallKind::kFullPath, LastPart(path ? path : ""));
  if (FailsBefore(verdict)) return 0;
  return Finish(verdict, real_GetFullPathNameA(path, size, buffer, part), DWORD{0});
}

// -- names ----------------------------------------------------------------

BOOL WINAPI FakeMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  // Counted under the old name, not the target. Moving "a.tmp" to "a.txt" is traced as "rename
  // a.tmp", so a fault limited to "=a.txt" does not act on it.
  Verdict verdict = CountCall(CallKind::kRename, LastPart(from ? from : ""));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_MoveFileExA(from, to, flags), FALSE);
}

BOOL WINAPI FakeMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  Verdict verdict = CountCall(CallKind::kRename, WideLastPart(from));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_MoveFileExW(from, to, flags), FALSE);
}

BOOL WINAPI FakeReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup,
                             DWORD flags, LPVOID exclude, LPVOID reserved) {
  // The name is that of the replacement, the file that moves into place, matching the source name
  // used for MoveFileEx. A save that goes through either function is therefore traced in the same
  // way.
  Verdict verdict =
      CountCall(CallKind::kRename, LastPart(replacement ? replacement : ""));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(
      verdict, real_ReplaceFileA(replaced, replacement, backup, flags, exclude, reserved),
      FALSE);
}

BOOL WINAPI FakeReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                             DWORD flags, LPVOID exclude, LPVOID reserved) {
  Verdict verdict = CountCall(CallKind::kRename, WideLastPart(replacement));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(
      verdict, real_ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved),
      FALSE);
}

BOOL WINAPI FakeDeleteFileA(LPCSTR path) {
  Verdict verdict = CountCall(CallKind::kUnlink, LastPart(path ? path : ""));
  if (FailsBefore(verdict)) return FALSE;
  // With kFailAfter the delete has been carried out although the program is told it failed.
  return Finish(verdict, real_DeleteFileA(path), FALSE);
}

BOOL WINAPI FakeDeleteFileW(LPCWSTR path) {
  Verdict verdict = CountCall(CallKind::kUnlink, WideLastPart(path));
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_DeleteFileW(path), FALSE);
}

BOOL WINAPI FakeSetEndOfFile(HANDLE h) {
  // Counts together with truncations made through SetFileInformationByHandle, so the N of a
  // truncate fault runs over both.
  Verdict verdict = CountOn(CallKind::kTruncate, h);
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_SetEndOfFile(h), FALSE);
}

BOOL WINAPI FakeSetFilePointerEx(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER now,
                                 DWORD method) {
  Verdict verdict = CountOn(CallKind::kSeek, h);
  // The file position stays where it was, as the real call is not made.
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_SetFilePointerEx(h, to, now, method), FALSE);
}

// A handle is gone after CloseHandle whatever it answers: the close is
// made in every mode, and a failure answered after it.
BOOL WINAPI FakeCloseHandle(HANDLE h) {
  // Must come before ForgetHandle, since the count needs the handle's name. A kill or a pause also
  // takes effect here, while the handle is still open.
  Verdict verdict = CountOn(CallKind::kClose, h);
  // Forgotten before the real close: afterwards another thread may be given the same value, and
  // this would erase the name it had just stored.
  ForgetHandle(h);
  BOOL closed = real_CloseHandle(h);
  // FailsBefore is left out here so that the close is not skipped; the changed action makes Finish
  // answer FALSE with the chosen error.
  if (verdict.action == FaultAction::kFail) verdict.action = FaultAction::kFailAfter;
  return Finish(verdict, closed, FALSE);
}

HANDLE WINAPI FakeFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  // The name is the last part of the pattern, so "C:\dir\*" counts as "*" and the directory's own
  // name does not appear.
  const std::string name = LastPart(pattern ? pattern : "");
  Verdict verdict = CountCall(CallKind::kReaddir, name);
  if (FailsBefore(verdict)) return INVALID_HANDLE_VALUE;
  HANDLE search = real_FindFirstFileA(pattern, found);
  // Search handles go into the same table as file handles, which lets FakeFindNextFileA find the
  // name. In a directory with three entries the first search is readdir call 1, the next two
  // entries are calls 2 and 3, and the search that finds no more is call 4.
  if (search != INVALID_HANDLE_VALUE) RememberHandle(search, name);
  return Finish(verdict, search, INVALID_HANDLE_VALUE);
}

BOOL WINAPI FakeFindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found) {
  Verdict verdict = CountOn(CallKind::kReaddir, search);
  // FALSE is also the normal end of a listing, told apart only by ERROR_NO_MORE_FILES. A program
  // that does not check the last error takes this fault for a shorter directory.
  if (FailsBefore(verdict)) return FALSE;
  return Finish(verdict, real_FindNextFileA(search, found), FALSE);
}

BOOL WINAPI FakeFindClose(HANDLE search) {
  // The close of a search is not counted, but the name has to go, or a file later given the same
  // value could be taken for this search.
  ForgetHandle(search);
  return real_FindClose(search);
}

// The utility has been waited for: the save comes next.
BOOL WINAPI FakeGetExitCodeProcess(HANDLE process, LPDWORD code) {
  // The real call comes first because `*code` has a meaning only when it succeeds. STILL_ACTIVE
  // means the process is still running, so polling for its end does not arm the injector. Arming
  // again on a later call changes nothing.
  BOOL known = real_GetExitCodeProcess(process, code);
  if (known && *code != STILL_ACTIVE) ArmFaultInjector();
  return known;
}

// Builds a row from the one name: its text for the import table, the address of its Fake wrapper,
// and the address of its real_ pointer for the old entry. A further function therefore needs a
// REAL line, a Fake wrapper and a PATCH row under the same name, and a missing one fails to
// compile.
#define PATCH(dll, name)                              \
  {                                                   \
    dll, #name, reinterpret_cast<void*>(&Fake##name), \
        reinterpret_cast<void**>(&real_##name)        \
  }

const ImportPatch kPatches[] = {
    PATCH("kernel32.dll", CreateFileA),
    PATCH("kernel32.dll", CreateFileW),
    PATCH("ntdll.dll", NtCreateFile),
    PATCH("kernel32.dll", ReadFile),
    PATCH("kernel32.dll", WriteFile),
    PATCH("kernel32.dll", FlushFileBuffers),
    PATCH("kernel32.dll", SetFileInformationByHandle),
    PATCH("kernel32.dll", GetFileInformationByHandle),
    PATCH("kernel32.dll", GetFileInformationByHandleEx),
    PATCH("kernel32.dll", GetFileType),
    PATCH("kernel32.dll", GetFileSizeEx),
    PATCH("kernel32.dll", GetFileAttributesA),
    PATCH("kernel32.dll", GetFileAttributesW),
    PATCH("kernel32.dll", SetFileAttributesA),
    PATCH("kernel32.dll", SetFileAttributesW),
    PATCH("kernel32.dll", MoveFileExA),
    PATCH("kernel32.dll", MoveFileExW),
    PATCH("kernel32.dll", ReplaceFileA),
    PATCH("kernel32.dll", ReplaceFileW),
    PATCH("kernel32.dll", DeleteFileA),
    PATCH("kernel32.dll", DeleteFileW),
    PATCH("kernel32.dll", SetEndOfFile),
    PATCH("kernel32.dll", SetFilePointerEx),
    PATCH("kernel32.dll", CloseHandle),
    PATCH("kernel32.dll", FindFirstFileA),
    PATCH("kernel32.dll", FindNextFileA),
    PATCH("kernel32.dll", FindClose),
    PATCH("kernel32.dll", GetFinalPathNameByHandleA),
    PATCH("kernel32.dll", GetFullPathNameA),
    PATCH("kernel32.dll", GetExitCodeProcess),
};

#undef PATCH

}  // namespace

void PatchFileCalls() {
  if (!PatchImports(kPatches, sizeof kPatches / sizeof kPatches[0])) {
    // Flushed by hand below, since ExitProcess does not go through the C library's exit().
    std::fprintf(stderr, "save_faults: cannot patch the import table\n");
    std::fflush(stderr);
    ExitProcess(125);
  }
  // Without the close and the wait the injector can neither follow handles
  // nor arm: the program must import both.
  if (!real_CloseHandle || !real_GetExitCodeProcess) {
    // Only these two pointers are checked. Without the arming call every verdict would stay kNone,
    // and a test would pass without a single fault having acted.
    std::fprintf(stderr,
                 "save_faults: the program imports no CloseHandle or "
                 "GetExitCodeProcess\n");
    std::fflush(stderr);
    ExitProcess(125);
  }
}
