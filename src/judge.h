// The judgement itself, the same in every front end: the checks in their order, ending in
// one outcome.
#ifndef CHECKER_JUDGE_H
#define CHECKER_JUDGE_H

#include "messages.h"

// Reads the reference answer from the hint file, closes it, then judges the output: the file
// of that name, which must be a regular file of its own (no link, not the hint under a
// second name), or standard input, whatever it is, when the name is nullptr. A stream that
// a judged fault leaves open is closed by the process exit.
Outcome judge(const char *hint_name, const char *output_name);

#endif
