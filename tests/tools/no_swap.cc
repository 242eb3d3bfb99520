// Runs a program on what looks like a file system that cannot swap two names
// in one step (POSIX only): a seccomp filter makes every renameat2 call fail
// with EINVAL, as NFS or CIFS answer RENAME_EXCHANGE; every other call is
// left alone. The filter holds for the program and its children.
//
//   no_swap PROGRAM [ARG...]
//
// Exit status: the program's (it replaces this one), or 99 when the filter
// cannot be set or the program cannot start.

#ifdef _WIN32
#include <cstdio>

int main() {
  std::puts("no_swap: only for the POSIX build");
  return 77;
}
#else
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: no_swap PROGRAM [ARG...]\n");
    return 99;
  }
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {
      static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("no_swap: cannot set the filter");
    return 99;
  }
  execvp(argv[1], argv + 1);
  std::perror("no_swap: cannot start the program");
  return 99;
}
#endif
