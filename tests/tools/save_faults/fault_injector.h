#pragma once

// The fault injector of fgac-expimp-faults (test code: never installed or
// packaged), the Windows counterpart of tests/tools/fault_shim. At the
// program's start it points the program's own import table entries of the
// file calls (import_table.h) at wrappers (file_wrappers.cc) that, once
// armed, count the calls by kind, trace them and make a chosen one fail. It
// arms when the program has learnt how its utility ended
// (GetExitCodeProcess), so the privilege check and the launch run
// untouched; the utility is another program and runs without it. Only calls
// on handles that the program opened as files are counted (never standard
// input, output or error), and calls naming a path.
//
// Kinds (the functions each stands for):
//   open (CreateFileA/W, NtCreateFile), stat (GetFileInformationByHandle,
//   GetFileInformationByHandleEx, GetFileType, GetFileSizeEx,
//   GetFileAttributesA/W), read (ReadFile), write (WriteFile),
//   flush (FlushFileBuffers), rename (SetFileInformationByHandle with
//   FileRenameInfo, MoveFileExA/W, ReplaceFileA/W), dispose
//   (SetFileInformationByHandle with FileDispositionInfo: the mark for
//   deletion), attributes (SetFileInformationByHandle with FileBasicInfo,
//   SetFileAttributesA/W), truncate (SetEndOfFile, SetFileInformationByHandle
//   with FileEndOfFileInfo or FileAllocationInfo), seek (SetFilePointerEx),
//   unlink (DeleteFileA/W), close (CloseHandle), readdir (FindFirstFileA,
//   FindNextFileA), finalpath (GetFinalPathNameByHandleA), fullpath
//   (GetFullPathNameA).
//
// FGAC_FAULT_TRACE=FILE    appends "KIND NAME" for every counted call, NAME
//                          being the last part of the path the call names
//                          or of the path its handle was opened with.
// FGAC_FAULT="KIND N ACTION [MODE [NAME]]"   acts on the Nth call of KIND
//                          (counting only calls whose NAME holds the text
//                          NAME, when given; "=NAME": whose NAME is NAME):
//   ACTION a Win32 error name (ERROR_DISK_FULL, ...; NtCreateFile answers
//          the matching NTSTATUS): the call fails with it; MODE "once"
//          (that call only, not made), "always" (from then on, not made)
//          or "after" (that call is made, then answers the error). A close
//          is made in every mode (a handle is gone after CloseHandle,
//          whatever it answers); an open that answers "after" closes the
//          handle it got (Windows does not create a file and then fail);
//   short  read or write: the call is made for half the bytes (at least
//          one); MODE "once" or "always";
//   kill   the program ends at once (TerminateProcess, exit status
//          kKilledStatus) before the call is made;
//   killafter   the call is made, then the program ends so;
//   pause  creates FGAC_FAULT_PAUSED, then waits until FGAC_FAULT_PAUSED
//          with ".go" after it exists, then makes the call.
// FGAC_FAULT2              a second fault, in the same form.
// FGAC_FAULT_UNTIL=TEXT    the faults act no more from the first call whose
//                          NAME holds TEXT on.
// FGAC_FAULT_FIRED=FILE    appends "fired KIND N" each time a fault acts.
// A value that cannot be read ends the program with status 125 at start.

#include <windows.h>

#include <string>

// The exit status of a program the injector ends.
inline constexpr UINT kKilledStatus = 137;

enum class CallKind {
  kOpen,
  kStat,
  kRead,
  kWrite,
  kFlush,
  kRename,
  kDispose,
  kAttributes,
  kTruncate,
  kSeek,
  kUnlink,
  kClose,
  kReaddir,
  kFinalPath,
  kFullPath,
  kCount
};

enum class FaultAction { kNone, kFail, kFailAfter, kShort, kKill, kKillAfter, kPause };

// What to do with one call: the action and the error it answers.
struct Verdict {
  FaultAction action = FaultAction::kNone;
  DWORD error = 0;
  LONG status = 0;  // the NTSTATUS form of `error`
};

// Reads the environment and patches the import table; at the program's
// start, before anything else.
void InstallFaultInjector();

// Points the import table's file calls at the wrappers (file_wrappers.cc);
// ends the program with status 125 when it cannot.
void PatchFileCalls();

// From now on calls are counted.
void ArmFaultInjector();

// Counts a call of `kind` on `name`, traces it, and says what to do with it;
// a kill or a pause before the call happens here.
Verdict CountCall(CallKind kind, const std::string& name);

// After a call that `verdict` let through: ends the program when asked to.
void AfterCall(const Verdict& verdict);

// The names of the handles the program opened as files: only calls on them
// are counted.
void RememberHandle(HANDLE h, const std::string& name);
void ForgetHandle(HANDLE h);
bool HandleName(HANDLE h, std::string* name);

// The last part of `path` (a directory's name where it ends in a separator).
std::string LastPart(const std::string& path);
std::string NarrowName(const wchar_t* wide, size_t length);
