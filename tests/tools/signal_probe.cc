// Shows the start signal state as the program notes it (POSIX only). Each
// line is "<key> <hex mask>", bit n-1 for signal n:
//
//   signal_probe          noted-ignored  the signals noted as ignored at start
//                         noted-mask     the mask noted at start
//                         own-ignored    the signals ignored once the program has
//                                        set its own (SigIgn of /proc/self/status)
//                         then a child put back to the start state for exec
//                         runs "signal_probe exec", which adds:
//                         exec-ignored   its SigIgn
//                         exec-mask      its SigBlk
//
// Exit status 0, or 99 after a failure of its own.

#ifdef _WIN32
#include <cstdio>

int main() {
  std::puts("signal_probe: only for the POSIX build");
  return 77;
}
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/posix/start_signals.h"

namespace {

// The value of `key` (SigIgn, SigBlk) in /proc/self/status.
std::string Status(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", key.size() + 1));
  }
  std::fprintf(stderr, "signal_probe: no %s in /proc/self/status\n", key.c_str());
  std::exit(99);
}

void Print(const char* key, unsigned long long mask) {
  std::printf("%s %016llx\n", key, mask);
}

unsigned long long Mask(bool (*member)(int)) {
  unsigned long long mask = 0;
  for (int signal_number = 1; signal_number < NSIG && signal_number <= 64;
       ++signal_number)
    if (member(signal_number)) mask |= 1ULL << (signal_number - 1);
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "exec") {
    std::printf("exec-ignored %s\nexec-mask %s\n", Status("SigIgn").c_str(),
                Status("SigBlk").c_str());
    return 0;
  }
  start_signals::Capture();
  Print("noted-ignored", Mask(start_signals::IgnoredAtStart));
  static sigset_t noted_mask = start_signals::MaskAtStart();
  Print("noted-mask", Mask([](int s) { return sigismember(&noted_mask, s) == 1; }));
  std::printf("own-ignored %s\n", Status("SigIgn").c_str());
  std::fflush(stdout);

  pid_t pid = fork();
  if (pid == 0) {
    start_signals::RestoreForExec();
    execl("/proc/self/exe", argv[0], "exec", static_cast<char*>(nullptr));
    _exit(99);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "signal_probe: the child failed\n");
    return 99;
  }
  return 0;
}
#endif
