// The judgement for the judging systems that compile a checker's source themselves and read
// the outcome from its exit status (Polygon, Codeforces, DMOJ, ejudge), in testlib's
// protocol: `check INPUT OUTPUT ANSWER [RESULT [-appes]]`, with `--testset NAME` and
// `--group NAME` taken and ignored wherever they stand. With EJUDGE defined, ejudge's exit
// statuses, and RESULT and -appes are ignored. INPUT is never opened. Built into check.cpp
// only, where CMS's comparator takes its place when CMS is defined.
#include "identity.h"
#include "judge.h"
#include "messages.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The leading zero byte ends whatever data is placed before it, so that the line stands alone.
[[gnu::used]] static const char SOURCE_VERSION_LINE[] = "\0check.cpp " CHECKER_VERSION ", task " CHECKER_TASK;

// testlib's four verdicts.
enum Verdict { VERDICT_OK, VERDICT_WRONG_ANSWER, VERDICT_PRESENTATION_ERROR, VERDICT_FAILURE };

struct VerdictForm {
    int testlib_exit;     // the exit status in testlib's protocol
    int ejudge_exit;      // the exit status in ejudge's
    const char *prefix;   // before the message on standard error
    const char *outcome;  // the outcome in the -appes document
};

static const VerdictForm VERDICT_FORMS[] = {
    {0, 0, "ok", "accepted"},
    {1, 5, "wrong answer", "wrong-answer"},
    {2, 4, "wrong output format", "presentation-error"},
    {3, 6, "FAIL", "fail"},
};

static const char USAGE[] = "usage: check [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER [RESULT [-appes]]";

// A judged 0 for a wrong value; every other judged 0, and an output file that cannot be
// opened (testlib's verdict for a missing output, so that a solution that writes nothing is
// a 0), is a presentation error; any other check that could not be made is a failure.
static Verdict verdict_of(Outcome outcome)
{
    const Message *message = &MESSAGES[outcome];
    if (message->status == 200 && message->score == 100)
        return VERDICT_OK;
    if (outcome == WRONG_ANSWER)
        return VERDICT_WRONG_ANSWER;
    if (message->status == 200 || outcome == OUTPUT_OPEN_FAILED)
        return VERDICT_PRESENTATION_ERROR;
    return VERDICT_FAILURE;
}

static int exit_status(Verdict verdict)
{
#ifdef EJUDGE
    return VERDICT_FORMS[verdict].ejudge_exit;
#else
    return VERDICT_FORMS[verdict].testlib_exit;
#endif
}

// RESULT holds the message alone, or with -appes testlib's XML document. False when it
// could not be written whole.
static bool write_result(const char *result_name, bool appes, Verdict verdict, const char *message)
{
    FILE *result_file = fopen(result_name, "w");
    if (result_file == nullptr)
        return false;
    int written;
    if (appes)
        written = fprintf(result_file, "<?xml version=\"1.0\" encoding=\"utf-8\"?><result outcome = \"%s\">%s</result>\n",
                          VERDICT_FORMS[verdict].outcome, message);
    else
        written = fputs(message, result_file);
    bool closed = fclose(result_file) == 0;
    return written >= 0 && closed;
}

// The message goes to standard error after the verdict's prefix, and alone to standard
// output, which DMOJ shows as the feedback. A write that fails changes nothing: the exit
// status is the outcome.
[[noreturn]] static void finish(Verdict verdict, const char *message, const char *result_name, bool appes)
{
    if (result_name != nullptr && !write_result(result_name, appes, verdict, message)) {
        verdict = VERDICT_FAILURE;
        message = "could not write the result file";
        result_name = nullptr;
    }
    printf("%s\n", message);
    fflush(stdout);
    fprintf(stderr, "%s %s\n", VERDICT_FORMS[verdict].prefix, message);
    if (result_name != nullptr)
        fputs("See file to check exit message\n", stderr);
    exit(exit_status(verdict));
}

int main(int argc, char **argv)
{
    // A reader that went away must not turn the outcome into a signal.
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
    const char *files[5];
    int file_count = 0;
    for (int index = 1; index < argc; index++) {
        bool testset = strcmp(argv[index], "--testset") == 0;
        if (testset || strcmp(argv[index], "--group") == 0) {
            // The flag's value is the next argument; a test set's may not be empty.
            if (index + 1 == argc || (testset && argv[index + 1][0] == '\0'))
                finish(VERDICT_FAILURE, USAGE, nullptr, false);
            index++;
        } else if (file_count == 5) {
            finish(VERDICT_FAILURE, USAGE, nullptr, false);
        } else {
            files[file_count++] = argv[index];
        }
    }
    if (file_count < 3)
        finish(VERDICT_FAILURE, USAGE, nullptr, false);
    const char *result_name = nullptr;
    bool appes = false;
#ifndef EJUDGE
    if (file_count == 5 && strcmp(files[4], "-appes") != 0 && strcmp(files[4], "-APPES") != 0)
        finish(VERDICT_FAILURE, USAGE, nullptr, false);
    if (file_count >= 4)
        result_name = files[3];
    appes = file_count == 5;
#endif

    Outcome outcome = judge(files[2], files[1]);
    finish(verdict_of(outcome), MESSAGES[outcome].utf8, result_name, appes);
}
