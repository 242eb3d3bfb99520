#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "platform/platform_texts.h"
#include "platform/process.h"
#include "platform/windows/console_events.h"
#include "platform/windows/kill_on_close_job.h"
#include "platform/windows/windows_texts.h"

namespace {

bool IsUsable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Consoles of older Windows versions hand out pseudo handles (the two low bits
// set) that a child attached to the same console reaches without inheritance;
// they can neither be duplicated as inheritable nor listed for inheritance.
bool IsConsolePseudoHandle(HANDLE h) {
  return (reinterpret_cast<ULONG_PTR>(h) & 3) == 3 && GetFileType(h) == FILE_TYPE_CHAR;
}

// Inheritable duplicates of our standard handles, for the child only: our own
// handles keep their flags, and the duplicates are closed once the child has
// its copies.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    for (HANDLE h : handles_) CloseHandle(h);
  }

  // The value to give the child for our handle `h`: an inheritable duplicate
  // when one can be made, `h` itself otherwise (handed over as it is).
  HANDLE Add(HANDLE h) {
    if (!IsUsable(h) || IsConsolePseudoHandle(h)) return h;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return h;
    }
    handles_.push_back(duplicate);
    return duplicate;
  }

  std::vector<HANDLE>& handles() { return handles_; }

 private:
  std::vector<HANDLE> handles_;
};

// A process attribute list that limits inheritance to the given handles, so
// the child gets exactly its standard handles and nothing else we may hold.
class InheritanceList {
 public:
  InheritanceList() = default;
  InheritanceList(const InheritanceList&) = delete;
  InheritanceList& operator=(const InheritanceList&) = delete;
  ~InheritanceList() {
    if (initialized_) DeleteProcThreadAttributeList(get());
  }

  // False when the system cannot restrict inheritance this way. `handles`
  // must stay alive and unchanged until the process is created.
  bool Restrict(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return false;
    buffer_.resize(size);
    if (!InitializeProcThreadAttributeList(get(), 1, 0, &size)) return false;
    initialized_ = true;
    return UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     handles.data(), handles.size() * sizeof(HANDLE),
                                     nullptr, nullptr) != FALSE;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  std::vector<char> buffer_;
  bool initialized_ = false;
};

// An exit code of the NTSTATUS error class: the process died of an
// exception (access violation, stack overflow, ...) or was ended by one.
bool IsFatalExitCode(DWORD code) { return code >= 0xC0000000u; }

// How the started `process` ended, once it has.
ToolOutcome AwaitOutcome(HANDLE process) {
  ToolOutcome outcome;
  DWORD exit_code = 0;
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
    outcome.kind = ToolOutcome::Kind::kWaitFailed;
  } else if (!GetExitCodeProcess(process, &exit_code)) {
    // Ended, but how is unknown: never take that for a success.
    outcome.kind = ToolOutcome::Kind::kWaitFailed;
  } else if (IsFatalExitCode(exit_code)) {
    outcome.kind = ToolOutcome::Kind::kAbnormalEnd;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(exit_code));
    outcome.reason = FormatText(kFatalExitCode, {code});
  } else {
    // Kept for diagnostics only: no verdict (see ToolOutcome).
    outcome.exit_status = static_cast<int>(exit_code);
  }
  return outcome;
}

class WindowsProcessLauncher : public ProcessLauncher {
 public:
  std::string LookedFor(const ToolLaunch& launch) override {
    return FormatText(kLookedFor, {launch.direction});
  }

  Result<ToolOutcome> Run(const ToolLaunch& launch) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

    InheritedHandles inherited;
    STARTUPINFOEXA info = {};
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = inherited.Add(in);
    info.StartupInfo.hStdOutput = inherited.Add(out);
    info.StartupInfo.hStdError = info.StartupInfo.hStdOutput;
    // Handed over for the child to hold (the log's claim): it needs no value.
    for (NativeHandle handle : launch.inherited)
      inherited.Add(reinterpret_cast<HANDLE>(handle));

    BOOL inherit = inherited.handles().empty() ? FALSE : TRUE;
    DWORD flags = 0;
    InheritanceList restriction;
    if (inherit && restriction.Restrict(inherited.handles())) {
      info.StartupInfo.cb = sizeof(STARTUPINFOEXA);
      info.lpAttributeList = restriction.get();
      flags = EXTENDED_STARTUPINFO_PRESENT;
    } else {
      // Without the list the child inherits every inheritable handle we hold;
      // it still gets its standard handles.
      info.StartupInfo.cb = sizeof(STARTUPINFOA);
    }

    // The utility is put into the job before it runs any code: made
    // suspended, assigned, then resumed. Where no job can hold it, it runs
    // without one, and the operator is told. The job's handle closes when
    // this returns: whatever the utility left running in it ends then.
    KillOnCloseJob job;
    Result<> tied = job.Make();

    console_events::UtilityRunning running;
    std::string command_line = launch.command_line;  // CreateProcessA may write to it
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, inherit,
                        flags | CREATE_SUSPENDED, nullptr, nullptr, &info.StartupInfo,
                        &process)) {
      return Fail(SystemErrorText(GetLastError()));
    }
    if (tied.ok()) tied = job.Assign(process.hProcess);
    if (launch.started) launch.started(process.dwProcessId);
    if (!tied.ok() && launch.untied) launch.untied(tied.reason());
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
      DWORD error = GetLastError();
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return Fail(SystemErrorText(error));
    }
    CloseHandle(process.hThread);

    ToolOutcome outcome = AwaitOutcome(process.hProcess);
    CloseHandle(process.hProcess);
    return outcome;
  }
};

}  // namespace

std::unique_ptr<ProcessLauncher> NewProcessLauncher() {
  return std::make_unique<WindowsProcessLauncher>();
}

std::string SystemErrorText(unsigned long error_code) {
  char* buffer = nullptr;
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error_code), LANG_USER_DEFAULT,
                     reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    if (buffer != nullptr) LocalFree(buffer);
    return std::string(kUnknownSystemErrorText);
  }
  std::string text(buffer);
  LocalFree(buffer);
  if (text.empty()) return std::string(kUnknownSystemErrorText);
  // The console shows OEM characters; the system's texts come in the ANSI
  // code page. Same length either way, so in place.
  CharToOemA(text.data(), text.data());
  return text;
}
