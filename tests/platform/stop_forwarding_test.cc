// Stops passed on to the utility (platform/posix/stop_forwarding), with a
// real child process standing in for it: which signals are caught while a
// StopsForwarded lives, that each goes on to the child followed by SIGCONT,
// and that the dispositions found are put back.

#ifndef _WIN32

#include "platform/posix/stop_forwarding.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/posix/start_signals.h"
#include "platform/posix/terminating_signals.h"

namespace {

// A child that waits for ever, with every signal at its default and none
// blocked, stopped as a job stopped as a whole would be (SIGSTOP) once it
// has set that up.
pid_t StoppedChild() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ssize_t written = write(ready[1], "r", 1);
    (void)written;
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool set_up = child > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (child < 0) return child;
  int status = 0;
  if (!set_up || kill(child, SIGSTOP) != 0 ||
      waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return child;
}

// How the child ended: the signal that ended it, or -1 when it has not
// ended within 5 s (it is then killed).
int EndingSignal(pid_t child) {
  int status = 0;
  for (int tries = 0; tries < 500; ++tries) {
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    struct timespec pause = {0, 10000000};
    nanosleep(&pause, nullptr);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

void (*Handler(int signal_number))(int) {
  struct sigaction now;
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

void Mark(int) {}

TEST(StopForwardingTest, EachStopReachesAChildStoppedWithItsJob) {
  const int stops[] = {
      SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2,  SIGALRM,  SIGVTALRM,
      SIGPROF, SIGXCPU, SIGPOLL, SIGRTMIN, SIGRTMAX,
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (int stop : stops) {
    const std::string name = terminating_signals::Name(stop);
    if (start_signals::IgnoredAtStart(stop)) {
      std::printf("SKIPPED %s: ignored when these tests started\n", name.c_str());
      continue;
    }
    pid_t child = StoppedChild();
    ASSERT_GT(child, 0) << name;
    {
      stop_forwarding::StopsForwarded forwarded;
      forwarded.Follow(child);
      raise(stop);  // handled before raise() returns
      EXPECT_EQ(forwarded.Received(), stop) << name;
      // Stopped, the child would keep the stop pending for ever: the
      // SIGCONT after it lets it act on it.
      EXPECT_EQ(EndingSignal(child), stop) << name;
      forwarded.Follow(0);
    }
  }
}

TEST(StopForwardingTest, AStopBeforeTheChildGoesToItOnceFollowed) {
  if (start_signals::IgnoredAtStart(SIGUSR1)) GTEST_SKIP() << "SIGUSR1 ignored at start";
  stop_forwarding::StopsForwarded forwarded;
  raise(SIGUSR1);
  EXPECT_EQ(forwarded.Received(), SIGUSR1);
  raise(SIGALRM);  // passed on too, but the first stop is the one noted
  EXPECT_EQ(forwarded.Received(), SIGUSR1);
  pid_t child = StoppedChild();
  ASSERT_GT(child, 0);
  forwarded.Follow(child);
  EXPECT_EQ(EndingSignal(child), SIGUSR1);
  forwarded.Follow(0);
}

TEST(StopForwardingTest, TerminalInterruptsAndAbortStayAsTheyAreAndAllIsPutBack) {
  const int left_alone[] = {SIGINT, SIGQUIT, SIGABRT};
  const int caught[] = {SIGTERM, SIGUSR1, SIGXCPU};
  struct sigaction mark;
  memset(&mark, 0, sizeof mark);
  mark.sa_handler = Mark;
  sigemptyset(&mark.sa_mask);
  struct sigaction before[NSIG];
  for (int signal_number : left_alone)
    sigaction(signal_number, &mark, &before[signal_number]);
  for (int signal_number : caught)
    sigaction(signal_number, &mark, &before[signal_number]);
  {
    stop_forwarding::StopsForwarded forwarded;
    for (int signal_number : left_alone)
      EXPECT_EQ(Handler(signal_number), Mark) << terminating_signals::Name(signal_number);
    for (int signal_number : caught) {
      if (start_signals::IgnoredAtStart(signal_number)) continue;
      EXPECT_NE(Handler(signal_number), Mark) << terminating_signals::Name(signal_number);
    }
  }
  for (int signal_number : caught)
    EXPECT_EQ(Handler(signal_number), Mark) << terminating_signals::Name(signal_number);
  for (int signal_number : left_alone)
    sigaction(signal_number, &before[signal_number], nullptr);
  for (int signal_number : caught)
    sigaction(signal_number, &before[signal_number], nullptr);
}

}  // namespace

#endif
