/*
 * Constant text for the one line grade-one prints. An outcome met outside the checker's own
 * records indexes the table by its GradeLine value, while line_of_record joins one of the two
 * prefixes to a message's English text.
 */
#include "grade_lines.h"
#include "identity.h"

// A line for every outcome, in the enumeration's order: a missing one fails to compile.
const char *const GRADE_LINES[] = {
    "no verdict: run as root or as the owner of BOX",
    "no verdict: run as root or with the group of BOX alone",
    "no verdict: the stored hint cannot be read",
    "0: the run went past its memory limit",
    "0: the run went past its time limit",
    "0: the run was killed by a signal",
    "0: the run exited with a non-zero status",
    "no verdict: no meta file",
    "no verdict: isolate failed",
    "no verdict: the run did not end",
    "no verdict: BOX is not a folder",
    "0: " CHECKER_TASK ".val is missing",
    "0: " CHECKER_TASK ".val cannot be opened by the box's owner",
    "0: " CHECKER_TASK ".val is a symbolic link",
    "0: " CHECKER_TASK ".val is a folder",
    "0: " CHECKER_TASK ".val is not a regular file",
    "no verdict: " CHECKER_TASK ".val is a mount point",
    "no verdict: " CHECKER_TASK ".val cannot be read",
    "0: " CHECKER_TASK ".val has a second name",
    "0: " CHECKER_TASK ".val is larger than LIMIT",
    "no verdict: no folder for the check",
    "no verdict: the copies could not be made",
    "no verdict: the box could not be looked into",
    "no verdict: the box or the hint did not answer in time",
    "no verdict: the checker could not be started",
    "no verdict: the checker did not end in time",
    "no verdict: the checker wrote no record of its own",
    "no verdict: grading stopped by a signal",
};
// Compares the number of lines only, so two swapped lines still compile: a new outcome needs its
// text at the same place as its enumerator. A forgotten comma joins two texts and is caught, 27
// against 28.
static_assert(sizeof GRADE_LINES / sizeof GRADE_LINES[0] == GRADE_LINE_COUNT, "a line for every outcome");

// Goes between score and message: a score of 100 begins the line "100: ".
const char SCORE_SEPARATOR[] = ": ";
// Ends in a space because the message's text is appended directly.
const char NO_VERDICT_FROM_CHECKER[] = "no verdict: the checker ";
