#include "platform/windows/console_events.h"

#include <windows.h>

#include <atomic>

namespace console_events {
namespace {

std::atomic<bool> g_utility_running{false};
CRITICAL_SECTION g_step;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

BOOL WINAPI OnEvent(DWORD event) {
  if (g_utility_running.load() && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
    return TRUE;  // the utility decides; we keep waiting for it
  // Wait for a step on the temporary file to finish, then let the next
  // handler (the system's default: ending the process) take the event. The
  // temporary file is open marked for deletion, so ending the process
  // removes it. The step is never left again: nothing may start a new one.
  EnterCriticalSection(&g_step);
  return FALSE;
}

BOOL CALLBACK Install(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_step);
  SetConsoleCtrlHandler(OnEvent, TRUE);
  return TRUE;
}

void EnsureInstalled() { InitOnceExecuteOnce(&g_once, Install, nullptr, nullptr); }

}  // namespace

UtilityRunning::UtilityRunning() {
  EnsureInstalled();
  g_utility_running.store(true);
}

UtilityRunning::~UtilityRunning() { g_utility_running.store(false); }

TempFileStep::TempFileStep() {
  EnsureInstalled();
  EnterCriticalSection(&g_step);
}

TempFileStep::~TempFileStep() { LeaveCriticalSection(&g_step); }

}  // namespace console_events
