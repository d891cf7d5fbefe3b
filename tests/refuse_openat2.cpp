// Runs a program with openat2 refused, as a kernel before 5.6 or a sandbox's system call
// filter refuses it: a seccomp filter makes every openat2 (with --statx every statx too, as
// a kernel before 4.11 or an older filter refuses it) fail with the errno named and lets
// every other call through, then the program is executed in this process. KILL ends the
// process at openat2, fstatfs or statfs instead, as a sandbox does for a call missing from
// its table.
//   usage: refuse_openat2 [--statx] ENOSYS|EPERM|KILL PROGRAM [ARGUMENT ...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// System call numbers are per architecture: the filter knows the build's own.
#if defined(__x86_64__)
#define NATIVE_ARCHITECTURE AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCHITECTURE AUDIT_ARCH_AARCH64
#else
#error "refuse_openat2 knows the seccomp architecture of x86-64 and AArch64 only"
#endif

int main(int argc, char **argv)
{
    bool statx_too = argc > 1 && strcmp(argv[1], "--statx") == 0;
    int first = statx_too ? 2 : 1;
    bool kills = argc >= first + 2 && strcmp(argv[first], "KILL") == 0;
    if (argc < first + 2 || (!kills && strcmp(argv[first], "ENOSYS") != 0 && strcmp(argv[first], "EPERM") != 0)) {
        fprintf(stderr, "usage: refuse_openat2 [--statx] ENOSYS|EPERM|KILL PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    unsigned int refusal = SECCOMP_RET_ERRNO | (strcmp(argv[first], "ENOSYS") == 0 ? ENOSYS : EPERM);
    if (kills)
        refusal = SECCOMP_RET_KILL_PROCESS;
    // Calls that are not refused in this mode match no number (openat2's again): the filter's
    // jumps are fixed, so every mode keeps every instruction.
    unsigned int statx_number = statx_too ? __NR_statx : __NR_openat2;
    unsigned int fstatfs_number = kills ? __NR_fstatfs : __NR_openat2;
    unsigned int statfs_number = kills ? __NR_statfs : __NR_openat2;
    // A call through another architecture's numbers (i386's, on x86-64) ends the process.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCHITECTURE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, statx_number, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fstatfs_number, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, statfs_number, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refusal),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {sizeof program / sizeof program[0], program};
    // Without new privileges an unprivileged process may install a filter too.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0 ||
        prctl(PR_SET_SECCOMP, static_cast<unsigned long>(SECCOMP_MODE_FILTER), &filter) != 0) {
        perror("refuse_openat2: installing the filter");
        return 1;
    }
    execv(argv[first + 1], argv + first + 1);
    perror("refuse_openat2: running the program");
    return 1;
}
