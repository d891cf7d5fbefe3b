// Answer checker: compares the integer in the output file with the one in the hint file
// and writes one verdict record. Run in the task's directory; takes no arguments.
#include "identity.h"
#include "judge.h"
#include "messages.h"
#include "verdict.h"

// The task code, set when the checker is built, with the role as extension. The input file
// is named for completeness; the check never opens it.
[[maybe_unused]] static const char INPUT_FILE_NAME[] = CHECKER_TASK ".sis";
static const char OUTPUT_FILE_NAME[] = CHECKER_TASK ".val";
static const char HINT_FILE_NAME[] = CHECKER_TASK ".xxx";

// Names the build inside the binary, for `strings checker`: the release binary has no symbols
// and takes no arguments to ask. Kept although nothing reads it, and the same in every build.
// The leading zero byte ends whatever data is placed before it, so that the line stands alone.
[[gnu::used]] static const char VERSION_LINE[] = "\0answer checker " CHECKER_VERSION ", task " CHECKER_TASK;

int main()
{
    const Message *message = &MESSAGES[judge(HINT_FILE_NAME, OUTPUT_FILE_NAME)];
    if (message->status == 400)
        report_error(message->cp775);
    report_result(message->score, message->cp775);
}
