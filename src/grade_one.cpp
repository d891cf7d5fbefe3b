// grade-one [--meta META] BOX HINT CHECKER [LIMIT]: grades what a solution of the build's
// task left in its folder BOX against the stored hint HINT, with the answer checker CHECKER,
// and prints one line: "100", "0" or "no verdict", then ": " and why, from a closed list of
// lines that names no path and no byte of the box. Nothing on standard error; exit status 0.
// LIMIT is the contest's output limit in bytes, 1 GiB unless given. META is isolate's meta
// file of the run: only a run that ended well is graded.
#include "box.h"
#include "grade_lines.h"
#include "identity.h"
#include "isolate_meta.h"
#include "messages.h"
#include "verdict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char OUTPUT_FILE_NAME[] = CHECKER_TASK ".val";
static const char HINT_FILE_NAME[] = CHECKER_TASK ".xxx";

// Names the build inside the binary, as the checker's line does; `grade-one --version`
// prints it. The leading zero byte ends whatever data is placed before it.
[[gnu::used]] static const char VERSION_LINE[] = "\0grade-one " CHECKER_VERSION ", task " CHECKER_TASK;

static const uint64_t DEFAULT_LIMIT = 1073741824;
static const uint64_t NO_LIMIT = UINT64_MAX;
// Longer than any of the checker's records, so that a longer output matches none of them.
static const size_t RECORD_CAPACITY = 256;

struct Arguments {
    const char *meta;  // null without --meta
    const char *box;
    const char *hint;
    const char *checker;
    uint64_t limit;
};

[[noreturn]] static void usage()
{
    fputs("usage: grade-one [--meta META] BOX HINT CHECKER [LIMIT]\n"
          "       grade-one --version\n",
          stderr);
    exit(2);
}

// Decimal digits only, at most 15 of them: leading zeros are read as decimal too. No LIMIT
// of 0: every output would be too large.
static bool read_limit(const char *text, uint64_t *limit)
{
    size_t length = strlen(text);
    if (length == 0 || length > 15 || strspn(text, "0123456789") != length)
        return false;
    *limit = 0;
    for (size_t at = 0; at < length; at++)
        *limit = *limit * 10 + static_cast<uint64_t>(text[at] - '0');
    return *limit != 0;
}

static Arguments read_arguments(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs(VERSION_LINE + 1, stdout);
        fputs("\n", stdout);
        exit(0);
    }
    // --meta only as the first argument, META the next: --meta=META is not taken.
    const char *meta = nullptr;
    if (argc >= 3 && strcmp(argv[1], "--meta") == 0) {
        meta = argv[2];
        argc -= 2;
        argv += 2;
    }
    if ((argc != 4 && argc != 5) || strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "--meta") == 0 ||
        strncmp(argv[1], "--meta=", 7) == 0)
        usage();
    Arguments arguments = {meta, argv[1], argv[2], argv[3], DEFAULT_LIMIT};
    if ((meta != nullptr && meta[0] == '\0') || arguments.box[0] == '\0' || arguments.hint[0] == '\0' ||
        arguments.checker[0] == '\0')
        usage();
    if (argc == 5 && !read_limit(argv[4], &arguments.limit))
        usage();
    return arguments;
}

// Every grade ends here with its line: the check's folder goes first, and a stopping signal
// that came meanwhile (Linux) is the line. On Windows stdout's text mode ends the line with
// CR LF.
[[noreturn]] static void finish_with(const char *line)
{
    remove_check_folder();
    if (grading_stopped())
        line = GRADE_LINES[LINE_STOPPED_BY_SIGNAL];
    fputs(line, stdout);
    fputs("\n", stdout);
    exit(0);
}

[[noreturn]] static void finish(GradeLine line)
{
    finish_with(GRADE_LINES[line]);
}

static void append(char *text, const char *more)
{
    strcat(text, more);
}

// The record as the checker writes it for MESSAGE, byte for byte: its format from verdict.h,
// each line ended as the checker's C library ends it.
static void write_record(const Message *message, char *record)
{
    const char *format = message->status == 400 ? ERROR_RECORD_FORMAT : RESULT_RECORD_FORMAT;
    record[0] = '\0';
    for (const char *at = format; *at != '\0'; at++) {
        if (strncmp(at, "%d", 2) == 0) {
            append_number(record, message->score);
            at++;
        } else if (strncmp(at, "%s", 2) == 0) {
            append(record, message->cp775);
            at++;
        } else if (*at == '\n') {
            append(record, RECORD_LINE_END);
        } else {
            char one[2] = {*at, '\0'};
            append(record, one);
        }
    }
}

// The line for what the checker wrote: a judged record is its score and what it means, a
// record of the checker's fault is no verdict, and anything else is no record at all.
static const char *line_of_record(const char *record, size_t length)
{
    static char expected[RECORD_CAPACITY];
    static char line[RECORD_CAPACITY];
    for (const Message &message : MESSAGES) {
        write_record(&message, expected);
        if (strlen(expected) != length || memcmp(expected, record, length) != 0)
            continue;
        line[0] = '\0';
        if (message.status == 200) {
            append_number(line, message.score);
            append(line, SCORE_SEPARATOR);
        } else {
            append(line, NO_VERDICT_FROM_CHECKER);
        }
        append(line, message.english);
        return line;
    }
    return GRADE_LINES[LINE_NO_RECORD];
}

// What the steps that look into BOX and HINT give when none of them failed.
static const int COPIES_MADE = GRADE_LINE_COUNT;
static_assert(COPIES_MADE < 256, "the steps apart give one byte");

struct Look {
    const Arguments *arguments;
    RunVerdict run;  // isolate's verdict, RUN_ENDED_WELL without --meta
    bool check_folder_made;
};

// Steps 1 to 4 touch BOX and HINT, whose file systems may never answer, so they run apart
// (run_apart) and give the line of the first step that fails, or COPIES_MADE.
static int look_into_box(const void *context)
{
    const Look *look = static_cast<const Look *>(context);
    const Arguments *arguments = look->arguments;

    // 1. Root and the box's owner with the box's group alone open the same files; anyone
    // else might open others.
    switch (caller_may_grade(arguments->box)) {
    case MAY_GRADE:
        break;
    case NOT_ROOT_OR_OWNER:
        return LINE_NOT_ROOT_OR_OWNER;
    case NOT_THE_BOX_GROUP_ALONE:
        return LINE_NOT_THE_BOX_GROUP_ALONE;
    }

    // 2. The organiser's fault comes first, as in the checker: no score without the hint.
    FileHandle hint;
    if (!open_stored_hint(arguments->hint, &hint))
        return LINE_HINT_UNREADABLE;

    // isolate's verdict on the run, where its meta file was given, before anything in the
    // box: a run that did not end well keeps it, whatever the box holds.
    switch (look->run) {
    case RUN_ENDED_WELL:
        break;
    case RUN_OUT_OF_MEMORY:
        return LINE_RUN_OUT_OF_MEMORY;
    case RUN_PAST_TIME:
        return LINE_RUN_PAST_TIME;
    case RUN_SIGNALLED:
        return LINE_RUN_SIGNALLED;
    case RUN_FAILED_EXIT:
        return LINE_RUN_FAILED_EXIT;
    case NO_META_FILE:
        return LINE_NO_META_FILE;
    case ISOLATE_FAILED:
        return LINE_ISOLATE_FAILED;
    case RUN_NOT_ENDED:
        return LINE_RUN_NOT_ENDED;
    }

    // 3. The output is opened once, with the access of the box's owner alone, and judged
    // on what was opened: what the solution left that is not one regular file of its own
    // within LIMIT is its doing, and 0; a fault of the machine is no verdict.
    if (!open_box(arguments->box))
        return LINE_BOX_NOT_A_FOLDER;
    FileHandle output;
    switch (open_in_box(OUTPUT_FILE_NAME, &output)) {
    case OPENED:
        break;
    case NO_SUCH_FILE:
        return LINE_OUTPUT_MISSING;
    case ACCESS_DENIED:
        return LINE_OUTPUT_DENIED;
    case A_LINK:
        return LINE_OUTPUT_A_LINK;
    case A_FOLDER:
        return LINE_OUTPUT_A_FOLDER;
    case NOT_REGULAR:
        return LINE_OUTPUT_NOT_REGULAR;
    case A_MOUNT_POINT:
        return LINE_OUTPUT_A_MOUNT_POINT;
    case OPEN_FAULT:
        return LINE_OUTPUT_UNREADABLE;
    }
    FileFacts facts;
    if (!read_facts(output, &facts))
        return LINE_OUTPUT_UNREADABLE;
    if (facts.kind == LINK)
        return LINE_OUTPUT_A_LINK;
    if (facts.kind == FOLDER)
        return LINE_OUTPUT_A_FOLDER;
    if (facts.kind != REGULAR_FILE)
        return LINE_OUTPUT_NOT_REGULAR;
    if (facts.links > 1)
        return LINE_OUTPUT_SECOND_NAME;
    if (facts.size > arguments->limit)
        return LINE_OUTPUT_TOO_LARGE;

    // 4. A fresh folder of the grader's own, with both files new in it, copied from what
    // was opened: nothing the solution left can reach the check.
    if (!look->check_folder_made)
        return LINE_NO_CHECK_FOLDER;
    switch (copy_into_check_folder(output, OUTPUT_FILE_NAME, arguments->limit)) {
    case COPIED:
        break;
    case COPY_TOO_LARGE:
        return LINE_OUTPUT_TOO_LARGE;
    case COPY_READ_FAULT:
        return LINE_OUTPUT_UNREADABLE;
    case COPY_WRITE_FAULT:
        return LINE_NO_COPIES;
    }
    switch (copy_into_check_folder(hint, HINT_FILE_NAME, NO_LIMIT)) {
    case COPIED:
        break;
    case COPY_READ_FAULT:
        return LINE_HINT_UNREADABLE;
    case COPY_TOO_LARGE:
    case COPY_WRITE_FAULT:
        return LINE_NO_COPIES;
    }
    return COPIES_MADE;
}

int main(int argc, char **argv)
{
    Arguments arguments = read_arguments(argc, argv);
    begin_grading();
    // 10 s and 1 s more for every 100 MB of LIMIT: for the copies, and then for the checker.
    uint32_t seconds = static_cast<uint32_t>(10 + arguments.limit / 100000000);

    // isolate's meta file is the grader's own, outside the box, and is read through the C
    // library's streams, which the child that shares grade-one's memory must not hold when it
    // is killed: grade-one reads it here, and the steps judge it in their order.
    RunVerdict run = arguments.meta == nullptr ? RUN_ENDED_WELL : read_run_verdict(arguments.meta);

    // Steps 1 to 4, within the time. The check's folder is made first, by grade-one itself,
    // so that it is removed whatever became of the steps; a failure counts at step 4.
    Look look = {&arguments, run, make_check_folder()};
    int outcome = 0;
    switch (run_apart(look_into_box, &look, seconds, &outcome)) {
    case APART_DONE:
        break;
    case APART_NOT_RUN:
        finish(LINE_NOT_LOOKED_INTO);
    case APART_TIMED_OUT:
        finish(LINE_BOX_TIMED_OUT);
    case APART_STOPPED:
        finish(LINE_STOPPED_BY_SIGNAL);
    }
    if (outcome > COPIES_MADE)
        finish(LINE_NOT_LOOKED_INTO);
    if (outcome != COPIES_MADE)
        finish(static_cast<GradeLine>(outcome));
    if (grading_stopped())
        finish(LINE_STOPPED_BY_SIGNAL);

    // 5. The checker, within the same time: it may have to read LIMIT bytes.
    char record[RECORD_CAPACITY];
    size_t record_length = 0;
    switch (run_checker(arguments.checker, seconds, record, sizeof record, &record_length)) {
    case RUN_ENDED:
        break;
    case RUN_NOT_STARTED:
        finish(LINE_CHECKER_NOT_STARTED);
    case RUN_TIMED_OUT:
        finish(LINE_CHECKER_TIMED_OUT);
    case RUN_STOPPED:
        finish(LINE_STOPPED_BY_SIGNAL);
    }

    // 6. Only the checker's own records count, byte for byte.
    finish_with(line_of_record(record, record_length));
}
