// The start signal state (platform/posix/start_signals) seen from a fresh
// process, tests/tools/signal_probe, started with chosen signals ignored and
// blocked: what it notes, what it sets for itself, and what a child put back
// for exec gets.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

namespace {

uint64_t Bits(std::initializer_list<int> signals) {
  uint64_t mask = 0;
  for (int signal_number : signals) mask |= uint64_t{1} << (signal_number - 1);
  return mask;
}

// Runs the probe with `ignored` ignored and `blocked` blocked at its start;
// its lines as key -> mask.
std::map<std::string, uint64_t> Probe(uint64_t ignored, uint64_t blocked) {
  int out[2];
  if (pipe(out) != 0) ADD_FAILURE() << "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal_number = 1; signal_number <= 64; ++signal_number) {
      if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
      uint64_t bit = uint64_t{1} << (signal_number - 1);
      signal(signal_number, (ignored & bit) ? SIG_IGN : SIG_DFL);
      if (blocked & bit) sigaddset(&mask, signal_number);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::string probe = std::string(FGAC_TOOLS_DIR) + "/signal_probe";
    execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << text;

  std::map<std::string, uint64_t> lines;
  std::istringstream in(text);
  std::string key, value;
  while (in >> key >> value) lines[key] = std::stoull(value, nullptr, 16);
  return lines;
}

TEST(StartSignalsTest, NotesTheStartStateAndHandsItBackForExec) {
  const uint64_t own = Bits({SIGPIPE, SIGXFSZ});  // what the program ignores itself
  struct Case {
    const char* name;
    uint64_t ignored;
    uint64_t blocked;
  };
  const Case cases[] = {
      {"nothing", 0, 0},
      {"nohup and a daemon", Bits({SIGHUP, SIGCHLD}), Bits({SIGUSR1, SIGTERM})},
      {"a pipeline's own choice", Bits({SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGRTMIN + 1}),
       Bits({SIGCHLD, SIGRTMAX})},
  };
  for (const Case& c : cases) {
    std::map<std::string, uint64_t> seen = Probe(c.ignored, c.blocked);
    EXPECT_EQ(seen["noted-ignored"], c.ignored) << c.name;
    EXPECT_EQ(seen["noted-mask"], c.blocked) << c.name;
    // SIGCHLD at its default, so that a child can be awaited.
    EXPECT_EQ(seen["own-ignored"], (c.ignored | own) & ~Bits({SIGCHLD})) << c.name;
    EXPECT_EQ(seen["exec-ignored"], c.ignored) << c.name;
    EXPECT_EQ(seen["exec-mask"], c.blocked) << c.name;
  }
}

}  // namespace

#endif
