#include "judge.h"

#include "reader.h"
#include "regular_file.h"

#include <cstdio>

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

Outcome judge(const char *hint_name, const char *output_name)
{
    FILE *hint_file = open_regular_file(hint_name, FOLLOW_LINKS, &hint_identity);
    if (hint_file == nullptr)
        return HINT_OPEN_FAILED;
    start_reading(&reader, hint_file);
    if (read_integer(&reader, &hint_answer) != READ_FOUND)
        return HINT_READ_FAILED;
    if (fclose(hint_file) != 0)
        return HINT_CLOSE_FAILED;

    // The organiser's hint file may be a link; the solution's output file may not, and it
    // may not be the hint file under a second name, which the solution can make before the
    // hint is written through it.
    FILE *output_file = stdin;
    if (output_name != nullptr) {
        output_file = open_regular_file(output_name, REFUSE_LINKS, &output_identity);
        if (output_file == nullptr || is_same_file(&output_identity, &hint_identity))
            return OUTPUT_OPEN_FAILED;
    }
    start_reading(&reader, output_file);
    ReadResult answer = read_integer(&reader, &output_answer);
    if (answer == READ_FAULT)
        return OUTPUT_READ_FAILED;
    if (answer == READ_NOTHING)
        return NO_INTEGER;
    ReadResult surplus = find_text(&reader);
    if (surplus == READ_FAULT)
        return OUTPUT_READ_FAILED;
    if (surplus == READ_FOUND)
        return SURPLUS_TEXT;
    if (fclose(output_file) != 0)
        return OUTPUT_CLOSE_FAILED;

    if (hint_answer == output_answer)
        return ACCEPTED;
    return WRONG_ANSWER;
}
