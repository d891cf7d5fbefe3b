// The problem-package format's output validator for the task:
// `output-validator INPUT JUDGE_ANSWER FEEDBACK_DIR [FLAGS...] < TEAM_OUTPUT`. Judges the
// team's output on standard input against JUDGE_ANSWER with the checker's own rules: exit 42
// for accepted, 43 for rejected, and the message in UTF-8 in FEEDBACK_DIR/judgemessage.txt.
// INPUT is never opened and the flags are ignored.
#include "identity.h"
#include "judge.h"
#include "messages.h"
#include "whole_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The leading zero byte ends whatever data is placed before it, so that the line stands alone.
[[gnu::used]] static const char VERSION_LINE[] = "\0output-validator " CHECKER_VERSION ", task " CHECKER_TASK;

static const int ACCEPTED_EXIT = 42;
static const int REJECTED_EXIT = 43;
// Any other exit is a judge error to the judging system, never a verdict.
static const int JUDGE_ERROR_EXIT = 1;

static const char *feedback_dir;
static char feedback_path[4096];

// Writes the text and a line end into the feedback file of that name, in one write; false
// when it is not all written and closed, and then no part of it is left.
static bool write_feedback(const char *name, const char *text)
{
    int length = snprintf(feedback_path, sizeof feedback_path, "%s/%s", feedback_dir, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof feedback_path)
        return false;
    int file = open(feedback_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    bool written = write_whole_line(file, text);
    if (close(file) == 0 && written)
        return true;
    unlink(feedback_path);
    return false;
}

[[noreturn]] static void fail(const char *reason)
{
    fprintf(stderr, "output-validator: %s\n", reason);
    if (feedback_dir != nullptr)
        write_feedback("judgeerror.txt", reason);
    exit(JUDGE_ERROR_EXIT);
}

int main(int argc, char **argv)
{
    survive_failed_writes();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n", VERSION_LINE + 1);
        return 0;
    }
    if (argc < 4)
        fail("usage: output-validator INPUT JUDGE_ANSWER FEEDBACK_DIR [FLAGS...] < TEAM_OUTPUT");
    feedback_dir = argv[3];

    const Message *message = &MESSAGES[judge(argv[2], nullptr)];
    if (message->status == 400)
        fail(message->english);
    if (!write_feedback("judgemessage.txt", message->utf8))
        fail("could not write judgemessage.txt");
    return message->score == 100 ? ACCEPTED_EXIT : REJECTED_EXIT;
}
