// Answer checker: compares the integer in the output file with the one in the hint file
// and writes one verdict record. Run in the task's directory; takes no arguments.
#include "reader.h"
#include "regular_file.h"
#include "verdict.h"

#include <cstdio>

// The task code, set when the checker is built, with the role as extension. The input file
// is named for completeness; the check never opens it.
#ifndef CHECKER_TASK
#define CHECKER_TASK "kt"
#endif
#ifndef CHECKER_VERSION
#define CHECKER_VERSION "unversioned"
#endif
[[maybe_unused]] static const char INPUT_FILE_NAME[] = CHECKER_TASK ".sis";
static const char OUTPUT_FILE_NAME[] = CHECKER_TASK ".val";
static const char HINT_FILE_NAME[] = CHECKER_TASK ".xxx";

// Names the build inside the binary, for `strings checker`: the release binary has no symbols
// and takes no arguments to ask. Kept although nothing reads it, and the same in every build.
// The leading zero byte ends whatever data is placed before it, so that the line stands alone.
[[gnu::used]] static const char VERSION_LINE[] = "\0answer checker " CHECKER_VERSION ", task " CHECKER_TASK;

// Messages in code page 775: 0x84 is a-umlaut, 0x81 u-umlaut, 0xE4 o-tilde.
static const char HINT_OPEN_FAILED[] = "Viga vihjefaili avamisel";
static const char HINT_READ_FAILED[] = "Viga vihjefaili lugemisel";
static const char HINT_CLOSE_FAILED[] = "Viga vihjefaili sulgemisel";
static const char OUTPUT_OPEN_FAILED[] = "Viga v\x84ljundfaili avamisel";
static const char OUTPUT_READ_FAILED[] = "Viga v\x84ljundfaili lugemisel";
static const char NO_INTEGER[] = "Viga t\x84isarvu lugemisel";
static const char SURPLUS_TEXT[] = "Liigsed s\x81mbolid faili l\xE4pus";
static const char OUTPUT_CLOSE_FAILED[] = "Viga v\x84ljundfaili sulgemisel";
static const char WRONG_ANSWER[] = "Vale vastus";
static const char ACCEPTED[] = "OK";

// Static: the block is the only sizeable storage and must not sit on the stack.
static Reader reader;
static int32_t hint_answer;
static int32_t output_answer;
static FileIdentity hint_identity;
static FileIdentity output_identity;

static bool is_same_file(const FileIdentity *one, const FileIdentity *other)
{
    return one->volume == other->volume && one->index == other->index;
}

int main()
{
    FILE *hint_file = open_regular_file(HINT_FILE_NAME, FOLLOW_LINKS, &hint_identity);
    if (hint_file == nullptr)
        report_error(HINT_OPEN_FAILED);
    start_reading(&reader, hint_file);
    if (read_integer(&reader, &hint_answer) != READ_FOUND)
        report_error(HINT_READ_FAILED);
    if (fclose(hint_file) != 0)
        report_error(HINT_CLOSE_FAILED);

    // The organiser's hint file may be a link; the solution's output file may not, and it
    // may not be the hint file under a second name, which the solution can make before the
    // hint is written through it.
    FILE *output_file = open_regular_file(OUTPUT_FILE_NAME, REFUSE_LINKS, &output_identity);
    if (output_file == nullptr || is_same_file(&output_identity, &hint_identity))
        report_error(OUTPUT_OPEN_FAILED);
    start_reading(&reader, output_file);
    ReadResult answer = read_integer(&reader, &output_answer);
    if (answer == READ_FAULT)
        report_error(OUTPUT_READ_FAILED);
    if (answer == READ_NOTHING)
        report_result(0, NO_INTEGER);
    ReadResult surplus = find_text(&reader);
    if (surplus == READ_FAULT)
        report_error(OUTPUT_READ_FAILED);
    if (surplus == READ_FOUND)
        report_result(0, SURPLUS_TEXT);
    if (fclose(output_file) != 0)
        report_error(OUTPUT_CLOSE_FAILED);

    if (hint_answer == output_answer)
        report_result(100, ACCEPTED);
    report_result(0, WRONG_ANSWER);
}
