// Runs a program with openat2 refused, as a kernel before 5.6 or a sandbox's system call
// filter refuses it: a seccomp filter makes every openat2 fail with the errno named and lets
// every other call through, then the program is executed in this process. KILL ends the
// process at openat2, fstatfs or statfs instead, as a sandbox does for a call missing from
// its table.
//   usage: refuse_openat2 ENOSYS|EPERM|KILL PROGRAM [ARGUMENT ...]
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
    bool kills = argc >= 3 && strcmp(argv[1], "KILL") == 0;
    if (argc < 3 || (!kills && strcmp(argv[1], "ENOSYS") != 0 && strcmp(argv[1], "EPERM") != 0)) {
        fprintf(stderr, "usage: refuse_openat2 ENOSYS|EPERM|KILL PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    unsigned int refusal = SECCOMP_RET_ERRNO | (strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS : EPERM);
    if (kills)
        refusal = SECCOMP_RET_KILL_PROCESS;
    // With KILL, fstatfs and statfs jump to the same end as openat2; otherwise they match no
    // number (the filter's jumps are fixed, so both modes keep every instruction).
    unsigned int fstatfs_number = kills ? __NR_fstatfs : __NR_openat2;
    unsigned int statfs_number = kills ? __NR_statfs : __NR_openat2;
    // A call through another architecture's numbers (i386's, on x86-64) ends the process.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCHITECTURE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 2, 0),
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
    execv(argv[2], argv + 2);
    perror("refuse_openat2: running the program");
    return 1;
}
