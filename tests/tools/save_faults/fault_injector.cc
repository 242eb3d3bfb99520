/*
 * Holds the state and makes the decisions behind the file-call wrappers. InstallFaultInjector must
 * run first: it looks up the system functions, creates the one State, reads the faults from the
 * environment and patches the import table last, because a wrapper may need all of these from its
 * first call. Each counted call goes through CountCall, which gets a Verdict from Judge under
 * g_lock, then carries out a kill or a pause itself once the lock is released; the other actions
 * are left to the wrapper. Handle names share that State and lock.
 */
#include "fault_injector.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Indexed by CallKind, so the names must stand in the order of the enum; the assert below checks
// their number but not their order.
const char* const kKindNames[] = {"open",     "stat",      "read",    "write",
                                  "flush",    "rename",    "dispose", "attributes",
                                  "truncate", "seek",      "unlink",  "close",
                                  "readdir",  "finalpath", "fullpath"};
static_assert(sizeof kKindNames / sizeof kKindNames[0] ==
              static_cast<size_t>(CallKind::kCount));

struct ErrorName {
  const char* name;
  DWORD error;
  // The table's casts to a signed LONG make values such as 0xC0000022 negative, which is how
  // NT_SUCCESS recognises a failure.
  LONG status;
};

const ErrorName kErrors[] = {
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, static_cast<LONG>(0xC0000022)},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, static_cast<LONG>(0xC0000043)},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, static_cast<LONG>(0xC0000054)},
    {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES,
     static_cast<LONG>(0xC000011F)},
    {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, static_cast<LONG>(0xC0000017)},
    {"ERROR_NO_SYSTEM_RESOURCES", ERROR_NO_SYSTEM_RESOURCES,
     static_cast<LONG>(0xC000009A)},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, static_cast<LONG>(0xC000007F)},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, static_cast<LONG>(0xC000007F)},
    {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT, static_cast<LONG>(0xC0000185)},
    {"ERROR_READ_FAULT", ERROR_READ_FAULT, static_cast<LONG>(0xC0000185)},
    {"ERROR_CRC", ERROR_CRC, static_cast<LONG>(0xC000003F)},
    {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, static_cast<LONG>(0xC0000185)},
    {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, static_cast<LONG>(0xC0000001)},
    {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED, static_cast<LONG>(0xC00000C9)},
    {"ERROR_NOT_READY", ERROR_NOT_READY, static_cast<LONG>(0xC00000A3)},
    {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE,
     static_cast<LONG>(0xC0000106)},
    {"ERROR_NOT_SAME_DEVICE", ERROR_NOT_SAME_DEVICE, static_cast<LONG>(0xC00000D4)},
};

constexpr int kFaults = 2;

struct Fault {
  int kind = -1;  // none
  int nth = 0;
  FaultAction action = FaultAction::kNone;
  DWORD error = 0;
  LONG status = 0;
  bool always = false;
  std::string match;
  int seen = 0;  // calls counted for it so far
};

// The injector's own file calls, straight to the system (the program's
// import table points elsewhere once patched).
using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                     DWORD, HANDLE);
using AttributesFn = DWORD(WINAPI*)(LPCSTR);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
// Append and Pause must call through these pointers. Append runs inside Judge with g_lock held,
// and a patched CreateFileA would come back to CountCall and wait forever for that lock, since one
// thread cannot take an SRW lock twice.
CreateFileFn g_create_file;
AttributesFn g_file_attributes;
WriteFileFn g_write_file;
CloseHandleFn g_close_handle;

template <typename Fn>
Fn Kernel32(const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

struct State {
  bool armed = false;
  int counts[static_cast<int>(CallKind::kCount)] = {};
  Fault faults[kFaults];
  std::string trace, fired, paused, until;
  bool over = false;  // a call named `until` has come
  std::unordered_map<HANDLE, std::string> names;
};

// Never deleted, so a wrapper called while the program is shutting down still finds it.
State* g_state;
SRWLOCK g_lock = SRWLOCK_INIT;

// Appends `line` to the file `path` (a Windows path), when one is named.
void Append(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  // The file is opened and closed for every line, so a line is already written when a kill follows
  // it. With FILE_APPEND_DATA as the only write access, each write lands at the end of the file.
  HANDLE h = g_create_file(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  g_write_file(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  g_close_handle(h);
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The action `action` with `mode`; the error it answers.
bool ReadAction(const char* action, const char* mode, Fault* fault) {
  if (std::strcmp(action, "short") == 0) fault->action = FaultAction::kShort;
  if (std::strcmp(action, "kill") == 0) fault->action = FaultAction::kKill;
  if (std::strcmp(action, "killafter") == 0) fault->action = FaultAction::kKillAfter;
  if (std::strcmp(action, "pause") == 0) fault->action = FaultAction::kPause;
  for (const ErrorName& e : kErrors) {
    if (std::strcmp(action, e.name) != 0) continue;
    fault->action =
        std::strcmp(mode, "after") == 0 ? FaultAction::kFailAfter : FaultAction::kFail;
    fault->error = e.error;
    fault->status = e.status;
  }
  return fault->action != FaultAction::kNone;
}

void ReadFault(const char* variable, Fault* fault) {
  const std::string value = Variable(variable);
  if (value.empty()) return;
  char kind[32] = "", action[64] = "", mode[32] = "", match[128] = "";
  int nth = 0;
  // Each width is one less than its buffer, leaving room for the terminator. Kind, number and
  // action are required; a missing mode or name stays "". For example, "write 3 ERROR_DISK_FULL
  // always" gives kind 3 (kWrite), nth 3, kFail with its error and status, and always set.
  if (std::sscanf(value.c_str(), "%31s %d %63s %31s %127s", kind, &nth, action, mode,
                  match) >= 3) {
    for (int k = 0; k < static_cast<int>(CallKind::kCount); ++k)
      if (std::strcmp(kind, kKindNames[k]) == 0) fault->kind = k;
    fault->nth = nth;
    fault->always = std::strcmp(mode, "always") == 0;
    fault->match = match;
    ReadAction(action, mode, fault);
  }
  // An unknown kind leaves -1 and an unknown action leaves kNone. Calls are numbered from 1, so 0
  // could never be reached and is refused as well.
  if (fault->kind < 0 || fault->action == FaultAction::kNone || nth < 1) {
    std::fprintf(stderr, "save_faults: cannot read %s=%s\n", variable, value.c_str());
    std::fflush(stderr);
    ExitProcess(125);
  }
}

bool Matches(const std::string& match, const std::string& name) {
  if (match.empty()) return true;
  // With "=a.txt" only the name "a.txt" matches; plain "a.txt" would also match "data.txt".
  if (match[0] == '=') return match.compare(1, std::string::npos, name) == 0;
  return name.find(match) != std::string::npos;
}

[[noreturn]] void Kill() {
  // Nothing is unwound or flushed here, so data still in the program's own buffers is lost, as in
  // a sudden crash.
  TerminateProcess(GetCurrentProcess(), kKilledStatus);
  ExitProcess(kKilledStatus);  // not reached
}

void Pause(const std::string& paused) {
  Append(paused, "paused\n");
  // Polls with the unpatched function, so the waiting adds no counted calls. There is no time
  // limit: only the appearance of the file ends it.
  const std::string go = paused + ".go";
  while (g_file_attributes(go.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(2);
}

// The verdict of the faults on the call `kind` on `name`, counted; under
// the lock.
Verdict Judge(int kind, const std::string& name) {
  State& s = *g_state;
  ++s.counts[kind];
  Append(s.trace, std::string(kKindNames[kind]) + " " + name + "\n");
  // The call that names `until` is still counted and traced, but no fault acts on it or on a later
  // one, because `over` is never reset.
  if (!s.until.empty() && name.find(s.until) != std::string::npos) s.over = true;
  Verdict verdict;
  for (Fault& fault : s.faults) {
    // At most one fault acts on a call. When the first acts, the second neither acts nor counts
    // that call in its own `seen`.
    if (s.over || verdict.action != FaultAction::kNone) break;
    if (kind != fault.kind || !Matches(fault.match, name)) continue;
    const int n = ++fault.seen;
    // With nth 2, the second matching call is hit; with `always` also the third and later ones.
    // `seen` grows only for calls that match both kind and name, so it can be lower than the total
    // for the kind.
    if (n != fault.nth && !(fault.always && n > fault.nth)) continue;
    verdict.action = fault.action;
    verdict.error = fault.error;
    verdict.status = fault.status;
    Append(s.fired,
           "fired " + std::string(kKindNames[kind]) + " " + std::to_string(n) + "\n");
  }
  return verdict;
}

}  // namespace

void InstallFaultInjector() {
  g_create_file = Kernel32<CreateFileFn>("CreateFileA");
  g_file_attributes = Kernel32<AttributesFn>("GetFileAttributesA");
  g_write_file = Kernel32<WriteFileFn>("WriteFile");
  g_close_handle = Kernel32<CloseHandleFn>("CloseHandle");
  g_state = new State;
  g_state->trace = Variable("FGAC_FAULT_TRACE");
  g_state->fired = Variable("FGAC_FAULT_FIRED");
  g_state->paused = Variable("FGAC_FAULT_PAUSED");
  g_state->until = Variable("FGAC_FAULT_UNTIL");
  ReadFault("FGAC_FAULT", &g_state->faults[0]);
  ReadFault("FGAC_FAULT2", &g_state->faults[1]);
  PatchFileCalls();
}

void ArmFaultInjector() {
  AcquireSRWLockExclusive(&g_lock);
  g_state->armed = true;
  ReleaseSRWLockExclusive(&g_lock);
}

Verdict CountCall(CallKind kind, const std::string& name) {
  // Saved and put back so that the logging does not change the last error the program would see.
  const DWORD error = GetLastError();
  AcquireSRWLockExclusive(&g_lock);
  Verdict verdict;
  if (g_state->armed) verdict = Judge(static_cast<int>(kind), name);
  ReleaseSRWLockExclusive(&g_lock);
  if (verdict.action == FaultAction::kKill) Kill();
  // Done after the lock is released, so other threads can still make file calls while this one
  // waits.
  if (verdict.action == FaultAction::kPause) Pause(g_state->paused);
  SetLastError(error);
  return verdict;
}

void AfterCall(const Verdict& verdict) {
  if (verdict.action == FaultAction::kKillAfter) Kill();
}

void RememberHandle(HANDLE h, const std::string& name) {
  const DWORD error = GetLastError();
  AcquireSRWLockExclusive(&g_lock);
  // Assignment replaces an old entry, which matters because Windows reuses handle values. This
  // happens before arming too, so files opened earlier are counted once the injector is armed.
  g_state->names[h] = name;
  ReleaseSRWLockExclusive(&g_lock);
  SetLastError(error);
}

void ForgetHandle(HANDLE h) {
  const DWORD error = GetLastError();
  AcquireSRWLockExclusive(&g_lock);
  g_state->names.erase(h);
  ReleaseSRWLockExclusive(&g_lock);
  SetLastError(error);
}

bool HandleName(HANDLE h, std::string* name) {
  const DWORD error = GetLastError();
  AcquireSRWLockShared(&g_lock);
  auto found = g_state->names.find(h);
  const bool known = found != g_state->names.end();
  // Copied while the lock is held, since another thread may erase the entry as soon as it is
  // released.
  if (known) *name = found->second;
  ReleaseSRWLockShared(&g_lock);
  SetLastError(error);
  return known;
}

std::string LastPart(const std::string& path) {
  std::string trimmed = path;
  // Trailing separators go first, so "C:\dir\" gives "dir". One character is always kept, so "\"
  // alone survives the loop and then gives "".
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/'))
    trimmed.pop_back();
  const size_t slash = trimmed.find_last_of("\\/");
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string NarrowName(const wchar_t* wide, size_t length) {
  if (wide == nullptr || length == 0) return "";
  // The first call only measures. The length is passed explicitly, so `wide` needs no terminator
  // and none is counted in `n`; a failed conversion gives "".
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
  std::string narrow(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}
