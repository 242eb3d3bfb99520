#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/deadline.h"
#include "platform/platform_error.h"
#include "platform/windows/windows_texts.h"
#include "platform/windows/write_fully.h"

namespace {

// What the watchdog thread needs; it lives as long as the deadline's arming.
struct Watch {
  HANDLE disarmed;
  DWORD milliseconds;
  std::string line;
  int exit_status;
};

DWORD WINAPI RunWatch(void* parameter) {
  const Watch* watch = static_cast<const Watch*>(parameter);
  if (WaitForSingleObject(watch->disarmed, watch->milliseconds) != WAIT_TIMEOUT) return 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  bool written =
      out != nullptr && out != INVALID_HANDLE_VALUE && WriteFully(out, watch->line);
  // TerminateProcess, not ExitProcess: the libraries' detach code would run
  // and could wait for the very lock the blocked call holds.
  TerminateProcess(GetCurrentProcess(),
                   written ? static_cast<UINT>(watch->exit_status) : 1);
  return 0;
}

// A thread that waits on an event until the time is up or the deadline is
// disarmed. Disarming waits for the thread, so once the time is up the
// program never goes on past the step.
class WindowsDeadline : public Deadline {
 public:
  ~WindowsDeadline() override { Disarm(); }

  void Arm(std::chrono::milliseconds limit, std::string line, int exit_status) override {
    Disarm();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) throw PlatformError(std::string(kDeadlineWithoutEvent));
    watch_.reset(new Watch{event, static_cast<DWORD>(limit.count()), std::move(line),
                           exit_status});
    thread_ = CreateThread(nullptr, 0, RunWatch, watch_.get(), 0, nullptr);
    if (thread_ == nullptr) {
      Release();
      throw PlatformError(std::string(kDeadlineWithoutThread));
    }
  }

  void Disarm() override {
    if (thread_ == nullptr) return;
    SetEvent(watch_->disarmed);
    WaitForSingleObject(thread_, INFINITE);
    Release();
  }

 private:
  void Release() {
    if (thread_ != nullptr) CloseHandle(thread_);
    thread_ = nullptr;
    CloseHandle(watch_->disarmed);
    watch_.reset();
  }

  std::unique_ptr<Watch> watch_;
  HANDLE thread_ = nullptr;
};

}  // namespace

std::unique_ptr<Deadline> NewDeadline() { return std::make_unique<WindowsDeadline>(); }
