// CMS's comparator for the task: `checker-cms INPUT CORRECT_OUTPUT USER_OUTPUT`, run by CMS
// as its manager `checker`. Judges USER_OUTPUT against CORRECT_OUTPUT with the checker's own
// rules and prints what CMS reads: the score on standard output, the message on standard
// error, both in UTF-8. INPUT is never opened; further arguments are ignored.
#include "identity.h"
#include "judge.h"
#include "messages.h"
#include "whole_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The leading zero byte ends whatever data is placed before it, so that the line stands alone.
[[gnu::used]] static const char VERSION_LINE[] = "\0checker-cms " CHECKER_VERSION ", task " CHECKER_TASK;

// CMS counts a non-zero exit as a failed evaluation, tries it again and never scores it: the
// outcome for a check that could not be made, or whose score could not be told.
[[noreturn]] static void fail(const char *reason)
{
    fprintf(stderr, "checker-cms: %s\n", reason);
    exit(1);
}

int main(int argc, char **argv)
{
    survive_failed_writes();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n", VERSION_LINE + 1);
        return 0;
    }
    if (argc < 4) {
        fputs("usage: checker-cms INPUT CORRECT_OUTPUT USER_OUTPUT\n", stderr);
        return 2;
    }

    const Message *message = &MESSAGES[judge(argv[2], argv[3])];
    if (message->status == 400)
        fail(message->english);
    // A score that did not reach CMS whole must not pass for one, nor leave a part behind.
    if (!write_whole_line(STDOUT_FILENO, message->score == 100 ? "1.0" : "0.0"))
        fail("could not write the score");
    fprintf(stderr, "%s\n", message->utf8);
    return 0;
}
