/* What a child process that tells one byte through a pipe costs, as grade-one starts one to
 * look into the box: N times a pipe, a child that writes one byte and exits, the parent's
 * read of it and its wait for the child; once with a child that shares the memory
 * (clone with CLONE_VM, as grade-one's), once with a copy of it (fork). Prints the
 * microseconds a child of each. Usage: child N */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static char stack[1 << 16] __attribute__((aligned(16)));
static int report[2];

static int tell(void *unused)
{
    (void)unused;
    unsigned char byte = 1;
    _exit(write(report[1], &byte, 1) == 1 ? 0 : 1);
}

static double seconds_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static double per_child(long runs, int shared)
{
    double start = seconds_now();
    for (long run = 0; run < runs; run++) {
        unsigned char byte;
        if (pipe(report) != 0)
            exit(1);
        pid_t child = shared ? clone(tell, stack + sizeof stack, CLONE_VM | SIGCHLD, NULL) : fork();
        if (child == 0)
            tell(NULL);
        if (child < 0 || read(report[0], &byte, 1) != 1 || waitpid(child, NULL, 0) != child)
            exit(1);
        close(report[0]);
        close(report[1]);
    }
    return (seconds_now() - start) / (double)runs * 1e6;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: child N\n");
        return 2;
    }
    long runs = strtol(argv[1], NULL, 10);
    double shared = per_child(runs, 1);
    double copied = per_child(runs, 0);
    printf("%.1f %.1f\n", shared, copied);
    return 0;
}
