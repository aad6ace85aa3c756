// Runs a command as an older kernel would answer its process calls, so that
// the library's ways for such kernels are tested on this one:
//   older_kernel no-pidfd COMMAND...       before Linux 5.3: no pidfds
//   older_kernel no-pidfd-wait COMMAND...  Linux 5.3: pidfd_open and
//                                          pidfd_send_signal, but waitid
//                                          does not take a pidfd
// A seccomp filter answers the calls that kernel lacks with ENOSYS, and
// waitid(P_PIDFD) with EINVAL, as those kernels do; the filter passes to
// every process the command starts.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCH AUDIT_ARCH_AARCH64
#else
#error "older_kernel knows the system call numbers of x86_64 and aarch64 only"
#endif

#define ANSWER(error) BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error))
#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
#define LOAD(field) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
// A process of another architecture's calls (numbered otherwise) pass.
#define OTHER_ARCH_ALLOWED                                \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0), \
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
// Skips the next `skip` statements unless the loaded word is `value`.
#define IF_EQUAL(value, skip) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (value), 0, (skip))

enum { kPidfdIdtype = 3 };

// The end of both filters: waitid refuses a pidfd (P_PIDFD), as before 5.4,
// and every other call passes.
#define PIDFD_WAIT_REFUSED \
  IF_EQUAL(SYS_waitid, 3), LOAD(args[0]), IF_EQUAL(kPidfdIdtype, 1), ANSWER(EINVAL), ALLOW

static int install(int pidfds) {
  // One statement a line, as the jumps count them.
  // clang-format off
  struct sock_filter no_pidfd[] = {
      LOAD(arch),
      OTHER_ARCH_ALLOWED,
      LOAD(nr),
      IF_EQUAL(SYS_pidfd_open, 1),
      ANSWER(ENOSYS),
      IF_EQUAL(SYS_pidfd_send_signal, 1),
      ANSWER(ENOSYS),
      IF_EQUAL(SYS_pidfd_getfd, 1),
      ANSWER(ENOSYS),
      PIDFD_WAIT_REFUSED,
  };
  struct sock_filter no_pidfd_wait[] = {
      LOAD(arch),
      OTHER_ARCH_ALLOWED,
      LOAD(nr),
      IF_EQUAL(SYS_pidfd_getfd, 1),
      ANSWER(ENOSYS),
      PIDFD_WAIT_REFUSED,
  };
  // clang-format on
  struct sock_fprog program;
  if (pidfds) {
    program.len = sizeof no_pidfd_wait / sizeof no_pidfd_wait[0];
    program.filter = no_pidfd_wait;
  } else {
    program.len = sizeof no_pidfd / sizeof no_pidfd[0];
    program.filter = no_pidfd;
  }
  // Root may install a filter without giving up what set-uid programs and
  // file capabilities grant; anyone else must.
  if (geteuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "no-pidfd") != 0 && strcmp(argv[1], "no-pidfd-wait") != 0)) {
    fprintf(stderr, "usage: older_kernel no-pidfd|no-pidfd-wait COMMAND...\n");
    return 2;
  }
  if (install(strcmp(argv[1], "no-pidfd-wait") == 0) != 0) {
    fprintf(stderr, "older_kernel: cannot install the filter: %s\n", strerror(errno));
    return 1;
  }
  execvp(argv[2], argv + 2);
  fprintf(stderr, "older_kernel: cannot run %s: %s\n", argv[2], strerror(errno));
  return 127;
}
