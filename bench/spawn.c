/* Runs a program N times one after another, standard output to /dev/null, and prints the
 * wall-clock seconds all of them took. A tiny launcher, so that what is timed is the
 * program's own start-up and not a shell's. Usage: spawn N program [argument...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: spawn N program [argument...]\n");
        return 2;
    }
    long runs = strtol(argv[1], NULL, 10);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    struct timespec start, stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long run = 0; run < runs; run++) {
        pid_t child;
        int status;
        /* posix_spawn returns its error number; it does not set errno. */
        int error = posix_spawn(&child, argv[2], &actions, NULL, argv + 2, environ);
        if (error != 0) {
            fprintf(stderr, "spawn: %s: %s\n", argv[2], strerror(error));
            return 1;
        }
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            fprintf(stderr, "spawn: %s did not exit normally\n", argv[2]);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &stop);
    printf("%.6f\n", (double)(stop.tv_sec - start.tv_sec) + (double)(stop.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
