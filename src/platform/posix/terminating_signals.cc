#include "platform/posix/terminating_signals.h"

namespace terminating_signals {
namespace {

struct Named {
  int number;
  const char* name;
  bool stops_a_run;
};

constexpr Named kFixed[] = {
    {SIGHUP, "SIGHUP", true},       {SIGINT, "SIGINT", false},
    {SIGQUIT, "SIGQUIT", false},    {SIGTERM, "SIGTERM", true},
    {SIGUSR1, "SIGUSR1", true},     {SIGUSR2, "SIGUSR2", true},
    {SIGALRM, "SIGALRM", true},     {SIGVTALRM, "SIGVTALRM", true},
    {SIGPROF, "SIGPROF", true},     {SIGXCPU, "SIGXCPU", true},
    {SIGPOLL, "SIGPOLL", true},     {SIGABRT, "SIGABRT", false},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", true},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", true},
#endif
};

sigset_t Collect(bool stopping_only) {
  sigset_t set;
  sigemptyset(&set);
  for (const Named& named : kFixed) {
    if (named.stops_a_run || !stopping_only) sigaddset(&set, named.number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(&set, signal_number);
  return set;
}

}  // namespace

sigset_t All() { return Collect(false); }

sigset_t StoppingARun() { return Collect(true); }

std::string Name(int signal_number) {
  for (const Named& named : kFixed) {
    if (named.number == signal_number) return named.name;
  }
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX)
    return signal_number == SIGRTMIN
               ? "SIGRTMIN"
               : "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  return "signal " + std::to_string(signal_number);
}

}  // namespace terminating_signals
